/* tagtree: format, search, check and edit XML files from the command line,
 * built on libtagtree's public interface, expat and GLib. This file reads
 * the command line and runs the command. */
#include <stdio.h>
#include <string.h>

#include "tool.h"

#ifndef TAGTREE_TOOL_VERSION
#define TAGTREE_TOOL_VERSION "unknown"
#endif

static const char usage_text[] =
    "Usage: tagtree COMMAND [OPTION...] ARGUMENT...\n"
    "Format, search, check and edit XML documents with libtagtree.\n"
    "\n"
    "Commands:\n"
    "  fmt [--no-ns] [--escape-newlines] [FILE|-]\n"
    "      print the document in the library's indented layout\n"
    "  find [--no-ns] FILE ELEMENT [ATTR | ATTR=VALUE | ATTR!]...\n"
    "      print the path and text of every ELEMENT that passes all the tests:\n"
    "      ATTR present, ATTR equal to VALUE, ATTR absent\n"
    "  get [--no-ns] [--where TEST]... [--all] FILE ELEMENT [ATTR]\n"
    "      print ATTR of the element, or its text when ATTR is left out\n"
    "  set [--no-ns] [--where TEST]... [--all] FILE ELEMENT ATTR VALUE\n"
    "      set ATTR to VALUE on the element and save FILE\n"
    "  set-text [--no-ns] [--where TEST]... [--all] FILE ELEMENT TEXT\n"
    "      replace the text of an element without child elements\n"
    "  rm [--no-ns] [--where TEST]... [--all] FILE ELEMENT [ATTR]\n"
    "      remove the element with everything in it, or only its ATTR\n"
    "  add [--no-ns] [--where TEST]... [--all] [--text TEXT] FILE ELEMENT NAME\n"
    "      [ATTR=VALUE]...\n"
    "      append a child element NAME to the element, indented like its\n"
    "      siblings\n"
    "  check [--no-ns] FILE...\n"
    "      report whether each file is well-formed XML\n"
    "\n"
    "ELEMENT is a name, meaning every element of that name in document order,\n"
    "or a path as find prints it (/config/net[2]/iface): [k] picks the k-th\n"
    "child of that name, a step without it takes all of them. get, set,\n"
    "set-text, rm and add act on the first element, in document order, that\n"
    "ELEMENT and every --where TEST select (find lists them all), or with\n"
    "--all on every one.\n"
    "\n"
    "Options:\n"
    "  --no-ns            read names as written, prefixes kept (default:\n"
    "                     namespace-aware: names are local names and a\n"
    "                     namespaced attribute is uri*local or prefix:local)\n"
    "  --where TEST       only elements that pass TEST (ATTR, ATTR=VALUE, ATTR!)\n"
    "  --all              act on every selected element\n"
    "  --text TEXT        add: the new element's text\n"
    "  --rewrite          edit even where the bytes cannot be spliced, by\n"
    "                     writing the whole document in the library's layout\n"
    "  --force            edit a read-only file or one with other hard links\n"
    "  --wait SECONDS     wait at most SECONDS for another edit of FILE to end\n"
    "                     (default: as long as it takes)\n"
    "  --escape-newlines  fmt: write line feeds in attribute values as &#10; text\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end of options\n"
    "\n"
    "FILE - reads standard input (fmt reads it when FILE is left out too);\n"
    "edits need a real file. find prints one line per match: the path from\n"
    "the root, where [k] counts same-named siblings from 1 and appears only\n"
    "when there are several, then a tab and the text with \\n, \\t, \\r and \\\\\n"
    "escaped.\n"
    "\n"
    "An edit changes only the bytes of the attribute, text or element it\n"
    "names; every other byte of the file stays as it was. It is saved only\n"
    "after the result reads back as the edited document, durably, keeping\n"
    "the file's owner, group, permissions and extended attributes (ACLs,\n"
    "security labels); a symbolic link stays and its target is edited.\n"
    "Edits of one file lock it and run one after another; a file that\n"
    "another program changed during the edit is left as it is (status 2).\n"
    "\n"
    "Exit status: 0 done, 1 nothing matched, 2 usage error, unreadable file,\n"
    "XML that is not well-formed, a refused edit, a file locked past --wait,\n"
    "a file changed during the edit or a failed save.\n";

/* An option and the commands it belongs to. */
typedef struct {
    const char *name;
    gboolean takes_value;
    const char *commands; /* space-separated, padded with spaces */
} tool_option;

static const tool_option option_table[] = {
    {"--no-ns", FALSE, " fmt find get set set-text rm add check "},
    {"--escape-newlines", FALSE, " fmt "},
    {"--where", TRUE, " get set set-text rm add "},
    {"--all", FALSE, " get set set-text rm add "},
    {"--text", TRUE, " add "},
    {"--rewrite", FALSE, " set set-text rm add "},
    {"--force", FALSE, " set set-text rm add "},
    {"--wait", TRUE, " set set-text rm add "},
};

typedef struct {
    const char *name;
    int min_operands;
    int max_operands; /* -1: no limit */
    int (*run)(char **operands, int count, const tool_options *options, log_watch *watch);
} tool_command;

static const tool_command commands[] = {
    {"fmt", 0, 1, tool_run_fmt},           {"find", 2, -1, tool_run_find},
    {"get", 2, 3, tool_run_get},           {"set", 4, 4, tool_run_set},
    {"set-text", 3, 3, tool_run_set_text}, {"rm", 2, 3, tool_run_rm},
    {"add", 3, -1, tool_run_add},          {"check", 1, -1, tool_run_check},
};

static gboolean is_help(const char *argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

static gboolean option_belongs(const tool_option *option, const char *command)
{
    char *padded = g_strdup_printf(" %s ", command);
    gboolean found = strstr(option->commands, padded) != NULL;

    g_free(padded);
    return found;
}

/* Sets the option named argument (its value, if any, is *value); false
 * with a usage message when it is unknown here or its test is empty. */
static gboolean apply_option(const tool_option *option, const char *value, tool_options *options)
{
    const char *name = option->name;

    if (strcmp(name, "--no-ns") == 0) {
        options->no_ns = TRUE;
    } else if (strcmp(name, "--escape-newlines") == 0) {
        options->escape_newlines = TRUE;
    } else if (strcmp(name, "--all") == 0) {
        options->all = TRUE;
    } else if (strcmp(name, "--rewrite") == 0) {
        options->rewrite = TRUE;
    } else if (strcmp(name, "--force") == 0) {
        options->force = TRUE;
    } else if (strcmp(name, "--text") == 0) {
        options->text = value;
    } else if (strcmp(name, "--wait") == 0) {
        char *end;

        options->wait = g_ascii_strtod(value, &end);
        if (end == value || *end != '\0' || !(options->wait >= 0 && options->wait <= 1e9)) {
            tool_usage_error("--wait needs a number of seconds, not '%s'", value);
            return FALSE;
        }
    } else {
        attr_test *test = tool_parse_test(value);

        if (test == NULL)
            return FALSE;
        g_ptr_array_add(options->tests, test);
    }
    return TRUE;
}

static int print_help(void)
{
    fputs(usage_text, stdout);
    return tool_finish_output();
}

/* Splits argv into options and operands; returns -1 when they are good,
 * otherwise the exit status (after help, or a usage message). */
static int read_arguments(int argc, char **argv, const tool_command *command, tool_options *options,
                          char **operands, int *count)
{
    gboolean options_done = FALSE;
    int i;

    for (i = 2; i < argc; i++) {
        const char *argument = argv[i];
        const tool_option *option = NULL;
        size_t o;

        if (options_done || argument[0] != '-' || argument[1] == '\0') {
            operands[(*count)++] = argv[i];
            continue;
        }
        if (strcmp(argument, "--") == 0) {
            options_done = TRUE;
            continue;
        }
        if (is_help(argument))
            return print_help();
        for (o = 0; o < G_N_ELEMENTS(option_table); o++)
            if (strcmp(argument, option_table[o].name) == 0 &&
                option_belongs(&option_table[o], command->name))
                option = &option_table[o];
        if (option == NULL)
            return tool_usage_error("unknown option '%s'", argument);
        if (option->takes_value && i + 1 >= argc)
            return tool_usage_error("option '%s' needs a value", argument);
        if (!apply_option(option, option->takes_value ? argv[++i] : NULL, options))
            return EXIT_TROUBLE;
    }
    if (*count < command->min_operands ||
        (command->max_operands >= 0 && *count > command->max_operands))
        return tool_usage_error("wrong number of arguments for '%s'", command->name);
    return -1;
}

int main(int argc, char **argv)
{
    const tool_command *command = NULL;
    tool_options options = {FALSE, FALSE, FALSE, FALSE, FALSE, -1, NULL, NULL};
    log_watch watch = {0, g_getenv("G_MESSAGES_DEBUG") != NULL, FALSE};
    char **operands;
    int count = 0, status;
    size_t c;

    if (argc < 2)
        return tool_usage_error("no command given");
    if (is_help(argv[1]))
        return print_help();
    if (strcmp(argv[1], "--version") == 0) {
        printf("tagtree %s\n", TAGTREE_TOOL_VERSION);
        return tool_finish_output();
    }
    for (c = 0; c < G_N_ELEMENTS(commands); c++)
        if (strcmp(argv[1], commands[c].name) == 0)
            command = &commands[c];
    if (command == NULL)
        return tool_usage_error("unknown command '%s'", argv[1]);

    operands = g_new0(char *, (gsize)argc);
    options.tests = g_ptr_array_new_with_free_func(tool_free_test);
    status = read_arguments(argc, argv, command, &options, operands, &count);
    if (status < 0) {
        g_log_set_default_handler(tool_log_handler, &watch);
        status = command->run(operands, count, &options, &watch);
    }
    g_ptr_array_free(options.tests, TRUE);
    g_free(operands);
    return status;
}
