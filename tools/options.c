/* SPDX-License-Identifier: MIT */
/* The command line: the option table and the help. */
#include "options.h"

#include <stdio.h>
#include <string.h>

/* Turns the words of a command line, or of one line of an apply script, into options and operands,
   and prints the help. tool_read_arguments walks the words from left to right, looks up each
   option in option_table and hands it to apply_option, which stores it or reports a wrong value;
   operands are counted after the walk. The tool_command supplies the operand shape, the bit to
   match in the table and its part of the help. The caller sets up options->tests and operands
   first and calls tool_clear_options at the end. */
static const char usage_before_commands[] =
    "Usage: tagtree COMMAND [OPTION...] ARGUMENT...\n"
    "Format, search, check and edit XML documents with libtagtree.\n"
    "\n"
    "Commands:\n";

/* After the commands' lines, which the table of commands gives. */
static const char usage_after_commands[] =
    "\n"
    "EDIT-OPTION: --no-ns, --where TEST, --all, --rewrite, --force, --wait SECONDS,\n"
    "--dry-run, -o OUT, --changed-status, --value-file FILE (set, set-text).\n"
    "\n"
    "ELEMENT is a name, meaning every element of that name in document order, or\n"
    "a path as find prints it (/config/net[2]/iface): [k] picks the k-th child\n"
    "the step names, a step without it takes all of them. A name may carry a\n"
    "prefix declared in the document (b:item) or a namespace name ({uri}item).\n"
    "Paths are XPath's abbreviated ones: steps after / or //, names or *, and on\n"
    "any step [k], [last()], [@a], [@a='v'], [.='v'] (its string value),\n"
    "[text()='v'], [name='v'] (a child's value), joined with and, or, not(...),\n"
    "as in //action[@id='x']/defaults/allow_active; the rest of XPath is refused.\n"
    "get and the edits act on the first element, in document order, that ELEMENT\n"
    "and every --where TEST select (find lists them all), or with --all on every\n"
    "one.\n"
    "\n"
    "Options:\n"
    "  --no-ns            read names as written, prefixes kept (default:\n"
    "                     namespace-aware: an unprefixed step names elements in\n"
    "                     no namespace or the root's default one; a namespaced\n"
    "                     attribute is prefix:local, {uri}local or uri*local)\n"
    "  --where TEST       only elements that pass TEST (ATTR, ATTR=VALUE, ATTR!)\n"
    "  --all              act on every selected element\n"
    "  --stored           get, find: the text as the library stores it (each line\n"
    "                     stripped, pieces joined by line feeds)\n"
    "  -0                 get, find: end each value with NUL, not a line feed\n"
    "  --count            find: print the number of matches only\n"
    "  -e ELEMENT         find, get: the element; every operand is then a FILE, and\n"
    "                     with several each result line starts with FILE: (FILE\n"
    "                     and a NUL with -0), as grep -H prints them\n"
    "  --attr ATTR        get -e: print ATTR of the element\n"
    "  -H                 find, get -e: the FILE: prefix even for one FILE\n"
    "  --text TEXT        add: the new element's text\n"
    "  --first            add: before the first child element\n"
    "  --before STEP      add: before the first child that STEP (a step, as in\n"
    "                     family[2]) selects; --after STEP: after the last one\n"
    "  --create           set, set-text: when ELEMENT selects nothing, add its\n"
    "                     last step (a name and [@a='v'] tests) to the one\n"
    "                     element the steps before it select\n"
    "  --value-file FILE  set, set-text: the value (or text) is FILE's contents,\n"
    "                     one final line break left out; - reads standard input\n"
    "  --dry-run          print a unified diff of the edit; change nothing\n"
    "  -o OUT             write the edited document to OUT (- for standard\n"
    "                     output); FILE stays as it is\n"
    "  --rewrite          edit even where the bytes cannot be spliced, by writing\n"
    "                     the whole document in the library's layout (what that\n"
    "                     loses is named)\n"
    "  --force            edit a read-only file or one with other hard links\n"
    "  --wait SECONDS     wait at most SECONDS for another edit of FILE to end\n"
    "                     (default: 30; forever: as long as it takes)\n"
    "  --changed-status   exit 3, not 0, when the edits leave every byte as it was\n"
    "  --tree             fmt: the library's layout of the tree\n"
    "  --escape-newlines  fmt --tree: write line feeds in attribute values as the\n"
    "                     text &#10;\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end of options\n"
    "\n"
    "Options go before the operands that take a value (set's VALUE, set-text's\n"
    "TEXT, add's ATTR=VALUE), which take whatever they are given.\n"
    "\n"
    "FILE - reads standard input; an edit of - writes standard output. find\n"
    "prints one line per match: the path from the root, where [k] counts\n"
    "same-named siblings from 1 and appears only when there are several, then a\n"
    "tab and the value with \\n, \\t, \\r and \\\\ escaped.\n"
    "\n"
    "An edit changes only the bytes of the attribute, text or element it names;\n"
    "every other byte of the file stays as it was. It is saved only after the\n"
    "result reads back as the edited document, durably, keeping the file's owner,\n"
    "group, permissions and extended attributes; a symbolic link stays and its\n"
    "target is edited. Edits of one file lock it and run one after another; a\n"
    "file that another program changed during the edit is left as it is\n"
    "(status 2).\n"
    "\n"
    "Examples:\n"
    "  tagtree get /etc/fonts/fonts.conf /fontconfig/dir\n"
    "      print the value of the first dir element\n"
    "  tagtree set --all --where enabled=yes config.xml net mtu 9000\n"
    "      set mtu on every net element whose enabled is yes\n"
    "  printf 'set server port 8443\\nrm motd\\n' | tagtree apply config.xml -\n"
    "      make two edits, both or neither\n"
    "\n"
    "Several files (-e): status 0 when one of them matched, 1 when none did, 2\n"
    "when one could not be read or searched.\n"
    "\n"
    "Exit status: 0 done, 1 nothing matched, 2 usage error, unreadable file,\n"
    "XML that is not well-formed, a refused edit, a file locked past --wait,\n"
    "a file changed during the edit or a failed save; with --changed-status, 3\n"
    "when the edits were made and changed nothing (0 then means changed).\n";

typedef enum {
    OPTION_NO_NS,
    OPTION_ESCAPE_NEWLINES,
    OPTION_TREE,
    OPTION_WHERE,
    OPTION_ALL,
    OPTION_STORED,
    OPTION_NUL,
    OPTION_COUNT,
    OPTION_TEXT,
    OPTION_VALUE_FILE,
    OPTION_DRY_RUN,
    OPTION_OUTPUT,
    OPTION_REWRITE,
    OPTION_FORCE,
    OPTION_WAIT,
    OPTION_CHANGED_STATUS,
    OPTION_ELEMENT,
    OPTION_ATTR,
    OPTION_WITH_FILE_NAME,
    OPTION_BEFORE,
    OPTION_AFTER,
    OPTION_FIRST,
    OPTION_CREATE
} option_id;

/* EDITS is the commands that make a single edit. WHOLE_RUN adds apply, for options that concern
   the run as a whole: a script takes them once, on the command line, and not on its lines. */
#define EDITS (COMMAND_SET | COMMAND_SET_TEXT | COMMAND_RM | COMMAND_ADD)
#define WHOLE_RUN (EDITS | COMMAND_APPLY)

/* An option and the commands it belongs to; LINE_OF_SCRIPT: it may stand
 * on a line of an apply script too. */
typedef struct {
    const char *name;
    gboolean takes_value;
    /* A mask of command bits. On a script line both the command's bit and LINE_OF_SCRIPT must be
       in it. */
    unsigned commands;
    option_id id;
} tool_option;

/* A new option needs a row here, an option_id and a case in apply_option. --no-ns has every bit
   but LINE_OF_SCRIPT, so each command takes it and no script line does. Names are compared whole:
   there is no --name=value form and no joining of short options. */
static const tool_option option_table[] = {
    {"--no-ns", FALSE, ~(unsigned)LINE_OF_SCRIPT, OPTION_NO_NS},
    {"--escape-newlines", FALSE, COMMAND_FMT, OPTION_ESCAPE_NEWLINES},
    {"--tree", FALSE, COMMAND_FMT, OPTION_TREE},
    {"--where", TRUE, COMMAND_FIND | COMMAND_GET | EDITS | LINE_OF_SCRIPT, OPTION_WHERE},
    {"--all", FALSE, COMMAND_GET | EDITS | LINE_OF_SCRIPT, OPTION_ALL},
    {"--stored", FALSE, COMMAND_GET | COMMAND_FIND, OPTION_STORED},
    {"-0", FALSE, COMMAND_GET | COMMAND_FIND, OPTION_NUL},
    {"--count", FALSE, COMMAND_FIND, OPTION_COUNT},
    {"--text", TRUE, COMMAND_ADD | LINE_OF_SCRIPT, OPTION_TEXT},
    {"--before", TRUE, COMMAND_ADD | LINE_OF_SCRIPT, OPTION_BEFORE},
    {"--after", TRUE, COMMAND_ADD | LINE_OF_SCRIPT, OPTION_AFTER},
    {"--first", FALSE, COMMAND_ADD | LINE_OF_SCRIPT, OPTION_FIRST},
    {"--create", FALSE, COMMAND_SET | COMMAND_SET_TEXT | LINE_OF_SCRIPT, OPTION_CREATE},
    {"--value-file", TRUE, COMMAND_SET | COMMAND_SET_TEXT, OPTION_VALUE_FILE},
    {"--dry-run", FALSE, WHOLE_RUN, OPTION_DRY_RUN},
    {"-o", TRUE, WHOLE_RUN, OPTION_OUTPUT},
    {"--rewrite", FALSE, WHOLE_RUN, OPTION_REWRITE},
    {"--force", FALSE, WHOLE_RUN, OPTION_FORCE},
    {"--wait", TRUE, WHOLE_RUN, OPTION_WAIT},
    {"--changed-status", FALSE, WHOLE_RUN, OPTION_CHANGED_STATUS},
    {"-e", TRUE, COMMAND_GET | COMMAND_FIND, OPTION_ELEMENT},
    {"--element", TRUE, COMMAND_GET | COMMAND_FIND, OPTION_ELEMENT},
    {"--attr", TRUE, COMMAND_GET, OPTION_ATTR},
    {"-H", FALSE, COMMAND_GET | COMMAND_FIND, OPTION_WITH_FILE_NAME},
};

gboolean tool_is_help(const char *argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

int tool_print_help(void)
{
    size_t c, l;

    fputs(usage_before_commands, stdout);
    for (c = 0; c < tool_command_count; c++) {
        const tool_command *command = &tool_commands[c];

        fputs(command->help, stdout);
        if (command->help_after_lines == NULL)
            continue;
        /* A command with help_after_lines has the script-line help of all commands printed between
           its own two texts, so a command that gains a line_help appears there without a change
           here. */
        for (l = 0; l < tool_command_count; l++)
            if (tool_commands[l].line_help != NULL)
                fputs(tool_commands[l].line_help, stdout);
        fputs(command->help_after_lines, stdout);
    }
    fputs(usage_after_commands, stdout);
    return tool_finish_output();
}

/* Sets the option; false after a usage message when its value is wrong. */
static gboolean apply_option(const tool_option *option, const char *value, tool_options *options)
{
    attr_test *test;

    /* value is null for an option that takes none. Strings are stored as pointers to the
       arguments, which must therefore outlive options. A repeated option overwrites the earlier
       value, except --where, which adds a test, and the three placement options, which refuse a
       second one. */
    switch (option->id) {
    case OPTION_NO_NS:
        options->no_ns = TRUE;
        break;
    case OPTION_ESCAPE_NEWLINES:
        options->escape_newlines = TRUE;
        break;
    case OPTION_TREE:
        options->tree = TRUE;
        break;
    case OPTION_WHERE:
        if ((test = tool_parse_test(value)) == NULL)
            return FALSE;
        /* The list takes the test over: main creates it with tool_free_test as its free function,
           so freeing the list frees the tests. */
        g_ptr_array_add(options->tests, test);
        break;
    case OPTION_ALL:
        options->all = TRUE;
        break;
    case OPTION_STORED:
        options->stored = TRUE;
        break;
    case OPTION_NUL:
        options->nul = TRUE;
        break;
    case OPTION_COUNT:
        options->count = TRUE;
        break;
    case OPTION_TEXT:
        options->text = value;
        break;
    case OPTION_BEFORE:
    case OPTION_AFTER:
    case OPTION_FIRST:
        /* The three share one check, made before anything is stored, so a second placement fails
           even when it repeats the first, as in --first --first. */
        if (options->before != NULL || options->after != NULL || options->first) {
            tool_usage_error("give one of --before, --after and --first");
            return FALSE;
        }
        if (option->id == OPTION_BEFORE)
            options->before = value;
        else if (option->id == OPTION_AFTER)
            options->after = value;
        else
            options->first = TRUE;
        break;
    case OPTION_CREATE:
        options->create = TRUE;
        break;
    case OPTION_VALUE_FILE:
        options->value_file = value;
        break;
    case OPTION_DRY_RUN:
        options->dry_run = TRUE;
        break;
    case OPTION_OUTPUT:
        options->output = value;
        break;
    case OPTION_REWRITE:
        options->rewrite = TRUE;
        break;
    case OPTION_FORCE:
        options->force = TRUE;
        break;
    case OPTION_CHANGED_STATUS:
        options->changed_status = TRUE;
        break;
    case OPTION_ELEMENT:
        options->element = value;
        break;
    case OPTION_ATTR:
        options->attr = value;
        break;
    case OPTION_WITH_FILE_NAME:
        options->with_file_name = TRUE;
        break;
    case OPTION_WAIT: {
        char *end;

        /* -1 lies outside the range accepted below, so no number given can be taken for forever. */
        if (strcmp(value, "forever") == 0) {
            options->wait = -1;
            break;
        }
        options->wait = g_ascii_strtod(value, &end);
        /* end == value catches a word without a number, *end one with something after it (5s stops
           at the s). The range test is a negation so that NaN, which fails both comparisons, is
           refused too. 0, 2.5 and 1e9 pass, and g_ascii_strtod reads the point alike in every
           locale. */
        if (end == value || *end != '\0' || !(options->wait >= 0 && options->wait <= 1e9)) {
            tool_usage_error("--wait needs a number of seconds, not '%s' (or 'forever')", value);
            return FALSE;
        }
        break;
    }
    }
    return TRUE;
}

/* Reads the arguments of a command (line is 0) or of a script line (line is the LINE_OF_SCRIPT
   bit). TOOL_CARRY_ON means that all were read and the number of operands is acceptable; any other
   result is an exit status, with options and operands perhaps partly filled. operands must start
   empty, since its length is compared with the shape. where goes before each usage message. */
int tool_read_arguments(int count, char **arguments, const tool_command *command, unsigned line,
                        tool_options *options, GPtrArray *operands, const char *where)
{
    const operand_shape *shape = line != 0 ? &command->line_operands : &command->operands;
    unsigned bit = command->bit | line;
    gboolean options_done = FALSE;
    int i;

    for (i = 0; i < count; i++) {
        const char *argument = arguments[i];
        const tool_option *option = NULL;
        size_t o;

        /* shape->value is the index of the first operand that takes a value, negative when there
           is none. With 2, once two operands are in, the next word is an operand even when it is
           -5 or --all. Until then options may stand between operands. */
        if (shape->value >= 0 && (int)operands->len >= shape->value)
            options_done = TRUE; /* the operands that take values take anything */
        /* A lone - is an operand, as it names standard input, and so is an empty word. */
        if (options_done || argument[0] != '-' || argument[1] == '\0') {
            g_ptr_array_add(operands, arguments[i]);
            continue;
        }
        if (strcmp(argument, "--") == 0) {
            options_done = TRUE;
            continue;
        }
        /* On a script line -h goes on to the lookup, finds no row and ends as an unknown option. */
        if (tool_is_help(argument) && line == 0)
            return tool_print_help();
        for (o = 0; o < G_N_ELEMENTS(option_table); o++)
            if (strcmp(argument, option_table[o].name) == 0 &&
                (option_table[o].commands & bit) == bit)
                option = &option_table[o];
        if (option == NULL) {
            /* On a script line for set, --dry-run has the bit of set but not LINE_OF_SCRIPT, so
               the user is told where it goes; --count has neither and is simply unknown. */
            for (o = 0; o < G_N_ELEMENTS(option_table); o++)
                if (line != 0 && strcmp(argument, option_table[o].name) == 0 &&
                    (option_table[o].commands & command->bit) != 0)
                    return tool_usage_error("%soption '%s' goes on the command line, for the "
                                            "whole script",
                                            where, argument);
            return tool_usage_error("%sunknown option '%s'", where, argument);
        }
        /* Must come before ++i below reads the value. The next word is taken whatever it looks
           like: --text --all gives the text --all. */
        if (option->takes_value && i + 1 >= count)
            return tool_usage_error("%soption '%s' needs a value", where, argument);
        /* apply_option is not given where, so the prefix is set around the call. It is cleared
           straight after, because the messages below print where themselves and would show it
           twice. */
        tool_usage_where(where);
        /* options_done is FALSE whenever an option gets this far, so it can carry the failure:
           TRUE after the call means that the message is already printed. */
        if (!apply_option(option, option->takes_value ? arguments[++i] : NULL, options))
            options_done = TRUE;
        tool_usage_where(NULL);
        if (options_done)
            return EXIT_TROUBLE;
    }
    /* Checked after the loop because -e may follow --attr or -H. */
    if (options->element == NULL && (options->attr != NULL || options->with_file_name))
        return tool_usage_error("%s%s goes with -e ELEMENT, which makes every operand a FILE",
                                where, options->attr != NULL ? "--attr" : "-H");
    /* The element is then not an operand, so the shape's limits do not apply: one FILE is the
       least, and there is no most. */
    if (options->element != NULL) /* every operand a file */
        return operands->len > 0 ? TOOL_CARRY_ON
                                 : tool_usage_error("%s'%s -e' needs a FILE", where, command->name);
    if ((int)operands->len < shape->min)
        return tool_usage_error("%swrong number of arguments for '%s': %u given, %d needed", where,
                                command->name, operands->len, shape->min);
    /* A negative max sets no limit. Operands count from 0, so index max is the first one over:
       with max 2 and four operands, the third is named. The hint is for an option written where
       only operands are read. */
    if (shape->max >= 0 && (int)operands->len > shape->max) {
        const char *extra = g_ptr_array_index(operands, shape->max);

        return tool_usage_error("%swrong number of arguments for '%s': '%s' is one too many%s",
                                where, command->name, extra,
                                extra[0] == '-' ? " (options go before the operands)" : "");
    }
    return TOOL_CARRY_ON;
}

/* Frees the tests only; the strings that apply_option stored belong to the arguments. Setting the
   null makes a second call do nothing. */
void tool_clear_options(tool_options *options)
{
    if (options->tests != NULL)
        g_ptr_array_free(options->tests, TRUE);
    options->tests = NULL;
}
