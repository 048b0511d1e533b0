/* SPDX-License-Identifier: MIT */
/* commands.h: the commands, each given its operands and the options, and
 * the one table that names them: their operands, their handlers, whether
 * a line of an apply script may make them, and their lines of the help. */
#ifndef TAGTREE_TOOL_COMMANDS_H
#define TAGTREE_TOOL_COMMANDS_H

#include "edit.h"
#include "tool.h"

typedef int (*tool_command_run)(char **operands, int count, const tool_options *options,
                                log_watch *watch);

/* How many operands a command takes. */
typedef struct {
    int min;
    int max;   /* -1: no limit */
    int value; /* the first operand that takes any value; -1: none */
} operand_shape;

typedef struct {
    const char *name;
    unsigned bit;           /* as the option table names it (options.h) */
    operand_shape operands; /* on the command line */
    tool_command_run run;
    const char *help; /* its lines of the usage text */
    /* A command a line of a script may make: the edit it is, its operands
     * there (FILE left out, the value given as a word) and its line of the
     * help; line_help null for every other command. */
    edit_kind edit;
    operand_shape line_operands;
    const char *line_help;
    /* For the command that reads a script: its help after the lines
     * listed; null for every other command. */
    const char *help_after_lines;
} tool_command;

/* The commands in the order the help lists them. */
extern const tool_command tool_commands[];
extern const size_t tool_command_count;

/* The command named name, or null; in_script: only one that a line of a
 * script may make. */
const tool_command *tool_command_named(const char *name, gboolean in_script);

/* The command that makes edit, a command a line of a script may make. */
const tool_command *tool_command_of_edit(edit_kind edit);

/* The names of the commands a line of a script may make, as a list in
 * words ("a, b or c"); freed by the caller. */
char *tool_script_command_names(void);

/* query.c */
int tool_run_find(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_get(char **operands, int count, const tool_options *options, log_watch *watch);
/* check.c */
int tool_run_check(char **operands, int count, const tool_options *options, log_watch *watch);
/* format.c */
int tool_run_fmt(char **operands, int count, const tool_options *options, log_watch *watch);
/* script.c: the edits, from the command line or a script */
int tool_run_set(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_set_text(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_rm(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_add(char **operands, int count, const tool_options *options, log_watch *watch);
int tool_run_apply(char **operands, int count, const tool_options *options, log_watch *watch);

#endif /* TAGTREE_TOOL_COMMANDS_H */
