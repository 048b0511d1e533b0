/* SPDX-License-Identifier: MIT */
/* options.h: the command line: which command takes which option, and
 * options told apart from operands. */
#ifndef TAGTREE_TOOL_OPTIONS_H
#define TAGTREE_TOOL_OPTIONS_H

#include "commands.h"
#include "tool.h"

/* The commands, as the option table names them; LINE_OF_SCRIPT marks an
 * edit given as a line of an apply script. */
enum {
    COMMAND_FMT = 1 << 0,
    COMMAND_FIND = 1 << 1,
    COMMAND_GET = 1 << 2,
    COMMAND_SET = 1 << 3,
    COMMAND_SET_TEXT = 1 << 4,
    COMMAND_RM = 1 << 5,
    COMMAND_ADD = 1 << 6,
    COMMAND_CHECK = 1 << 7,
    COMMAND_APPLY = 1 << 8,
    LINE_OF_SCRIPT = 1 << 9
};

/* Splits arguments[0..count) into options (set in options) and operands
 * (appended to operands) for command (or for it on a line of a script,
 * with LINE_OF_SCRIPT in line): options are read until the operand that
 * takes a value, or until "--". TOOL_CARRY_ON when they are good, otherwise the
 * exit status after help or a usage message; where prefixes messages. */
int tool_read_arguments(int count, char **arguments, const tool_command *command, unsigned line,
                        tool_options *options, GPtrArray *operands, const char *where);

/* Whether argument asks for help. */
gboolean tool_is_help(const char *argument);

int tool_print_help(void);

void tool_clear_options(tool_options *options);

#endif /* TAGTREE_TOOL_OPTIONS_H */
