/* SPDX-License-Identifier: MIT */
/* The table of commands: the command line, the script parser, the help
 * and the messages that name commands all read it. */
#include "commands.h"

#include <string.h>

#include "options.h"

/* Describes each command as one entry of a constant table and answers lookups in it by name or by
   edit kind. A non-null line_help is what marks a command that a script line may make, and all
   three functions rely on it. For those commands line_operands counts without FILE, so the place
   of the free value moves down by one: set has it at 3 on the command line and at 2 in a script.
   Fields an entry leaves out are zero or null, so a new script command needs edit, line_operands
   and line_help together. */
const tool_command tool_commands[] = {
    {.name = "fmt",
     .bit = COMMAND_FMT,
     .operands = {0, 1, -1},
     .run = tool_run_fmt,
     .help = "  fmt [--no-ns] [--tree [--escape-newlines]] [FILE|-]\n"
             "      print the document re-indented, its data kept (--tree: the library's\n"
             "      layout of its tree)\n"},
    {.name = "find",
     .bit = COMMAND_FIND,
     .operands = {2, -1, -1},
     .run = tool_run_find,
     .help = "  find [--no-ns] [--where TEST]... [--stored] [-0] [--count] FILE ELEMENT [TEST]...\n"
             "  find [OPTION]... [-H] -e ELEMENT FILE...\n"
             "      print the path and value of every ELEMENT that passes all the tests:\n"
             "      ATTR present, ATTR=VALUE equal, ATTR! absent\n"},
    {.name = "get",
     .bit = COMMAND_GET,
     .operands = {2, 3, -1},
     .run = tool_run_get,
     .help = "  get [--no-ns] [--where TEST]... [--all] [--stored] [-0] FILE ELEMENT [ATTR]\n"
             "  get [OPTION]... [-H] -e ELEMENT [--attr ATTR] FILE...\n"
             "      print ATTR of the element, or its value when ATTR is left out\n"},
    {.name = "set",
     .bit = COMMAND_SET,
     .operands = {3, 4, 3},
     .run = tool_run_set,
     .help = "  set [EDIT-OPTION]... [--create] FILE ELEMENT ATTR VALUE\n"
             "      set ATTR to VALUE on the element\n",
     .edit = EDIT_SET,
     .line_operands = {3, 3, 2},
     .line_help = "        set [--where TEST]... [--all] ELEMENT ATTR VALUE\n"},
    {.name = "set-text",
     .bit = COMMAND_SET_TEXT,
     .operands = {2, 3, 2},
     .run = tool_run_set_text,
     .help = "  set-text [EDIT-OPTION]... [--create] FILE ELEMENT TEXT\n"
             "      replace the text of an element without child elements\n",
     .edit = EDIT_SET_TEXT,
     .line_operands = {2, 2, 1},
     .line_help = "        set-text [--where TEST]... [--all] ELEMENT TEXT\n"},
    {.name = "rm",
     .bit = COMMAND_RM,
     .operands = {2, 3, -1},
     .run = tool_run_rm,
     .help = "  rm [EDIT-OPTION]... FILE ELEMENT [ATTR]\n"
             "      remove the element with everything in it, or only its ATTR\n",
     .edit = EDIT_RM,
     .line_operands = {1, 2, -1},
     .line_help = "        rm [--where TEST]... [--all] ELEMENT [ATTR]\n"},
    {.name = "add",
     .bit = COMMAND_ADD,
     .operands = {3, -1, 3},
     .run = tool_run_add,
     .help = "  add [EDIT-OPTION]... [--text TEXT] [--first|--before STEP|--after STEP]\n"
             "      FILE ELEMENT NAME [ATTR=VALUE]...\n"
             "      append a child element NAME to the element, indented like its siblings\n",
     .edit = EDIT_ADD,
     .line_operands = {2, -1, 2},
     .line_help =
         "        add [--where TEST]... [--all] [--text TEXT] ELEMENT NAME [ATTR=VALUE]...\n"},
    {.name = "apply",
     .bit = COMMAND_APPLY,
     .operands = {2, 2, -1},
     .run = tool_run_apply,
     .help = "  apply [--no-ns] [--rewrite] [--force] [--wait SECONDS] [--dry-run] [-o OUT]\n"
             "        [--changed-status] FILE SCRIPT|-\n"
             "      make the edits of SCRIPT, one a line, all of them or none, saved once;\n"
             "      a line is an edit without FILE, its words quoted as in the shell:\n",
     .help_after_lines = "      empty lines and lines starting with # are skipped\n"},
    {.name = "check",
     .bit = COMMAND_CHECK,
     .operands = {1, -1, -1},
     .run = tool_run_check,
     .help = "  check [--no-ns] FILE...\n"
             "      report whether each file is well-formed XML\n"},
};

/* Taken here because the header declares the array without a size, so other files cannot work out
   its length with sizeof. */
const size_t tool_command_count = G_N_ELEMENTS(tool_commands);

/* The match is exact and case-sensitive. With in_script set, a name such as find gives null
   although the table holds it. The result points into the constant table, so it must not be freed. */
const tool_command *tool_command_named(const char *name, gboolean in_script)
{
    size_t i;

    for (i = 0; i < tool_command_count; i++)
        if (strcmp(name, tool_commands[i].name) == 0 &&
            (!in_script || tool_commands[i].line_help != NULL))
            return &tool_commands[i];
    return NULL;
}

/* line_help is tested before edit because entries such as fmt leave edit at zero, and that zero
   could equal a real edit kind. Null comes back only when no script command carries the kind. */
const tool_command *tool_command_of_edit(edit_kind edit)
{
    size_t i;

    for (i = 0; i < tool_command_count; i++)
        if (tool_commands[i].line_help != NULL && tool_commands[i].edit == edit)
            return &tool_commands[i];
    return NULL;
}

/* Walks the table twice: the first pass counts the names, so that the second can tell when it has
   reached the last one and must write " or " instead of a comma. */
char *tool_script_command_names(void)
{
    GString *names = g_string_new(NULL);
    size_t i, listed = 0, count = 0;

    /* The comparison yields 1 or 0, so this adds one for each script command. */
    for (i = 0; i < tool_command_count; i++)
        count += tool_commands[i].line_help != NULL;
    for (i = 0; i < tool_command_count; i++) {
        if (tool_commands[i].line_help == NULL)
            continue;
        /* Nothing goes before the first name. With the four script commands here, listed is 3
           before the last, 3 + 1 equals count, and the result reads "set, set-text, rm or add". */
        if (listed > 0)
            g_string_append(names, listed + 1 == count ? " or " : ", ");
        g_string_append(names, tool_commands[i].name);
        listed++;
    }
    /* FALSE frees only the GString and hands its characters to the caller. */
    return g_string_free(names, FALSE);
}
