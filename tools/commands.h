/* SPDX-License-Identifier: MIT */
/* commands.h: the commands, each given its operands and the options. */
#ifndef TAGTREE_TOOL_COMMANDS_H
#define TAGTREE_TOOL_COMMANDS_H

#include "tool.h"

typedef int (*tool_command_run)(char **operands, int count, const tool_options *options,
                                log_watch *watch);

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
