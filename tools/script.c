/* SPDX-License-Identifier: MIT */
/* The edit commands: one edit from the command line (set, set-text, rm,
 * add), or the lines of a script (apply), made into requests that
 * edit.c carries out on one document. */
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "edit.h"
#include "input.h"
#include "options.h"

/* Turns operands and options into edit requests and hands them to tool_run_edits as one list. A
   command goes through run_edit, which makes the request, fills it and passes it to run_one; apply
   goes through read_script, which has read_line make a request of each line and runs nothing until
   the whole script has been read. Both ways meet in take_operands, so an edit's operands mean the
   same in a script as on the command line. A request is freed by hand only until it is in a list,
   which then frees it. TOOL_CARRY_ON means go on; another status ends the run. */
static GPtrArray *copy_tests(const GPtrArray *tests)
{
    GPtrArray *copy = g_ptr_array_new_with_free_func(tool_free_test);
    guint i;

    for (i = 0; i < tests->len; i++) {
        const attr_test *test = g_ptr_array_index(tests, i);
        attr_test *one = g_new0(attr_test, 1);

        one->kind = test->kind;
        one->name = g_strdup(test->name);
        /* g_strdup gives null for null, so a test without a value stays one in the copy. */
        one->value = g_strdup(test->value);
        g_ptr_array_add(copy, one);
    }
    return copy;
}

/* The contents of a --value-file (standard input for "-"), one final line
 * break left out, as a shell's $(cat FILE) would; null after saying why. */
static char *read_value_file(const char *path, const char *document)
{
    tool_input input;
    gsize length;

    if (strcmp(path, "-") == 0 && strcmp(document, "-") == 0) {
        tool_usage_error("standard input cannot give both the document and the value");
        return NULL;
    }
    if (!tool_read_bytes(path, &input))
        return NULL;
    length = input.length;
    /* The value goes on as a C string, which a NUL inside would cut short unnoticed. */
    if (memchr(input.bytes, '\0', length) != NULL) {
        fprintf(stderr, "tagtree: %s: a value holds no NUL byte\n", input.label);
        tool_clear_input(&input);
        return NULL;
    }
    /* At most one "\n" and then one "\r" go: the three bytes "a\r\n" become "a", while "a\n\n"
       keeps its first break. The length tests keep an empty file from being read before its start. */
    if (length > 0 && input.bytes[length - 1] == '\n')
        length--;
    if (length > 0 && input.bytes[length - 1] == '\r')
        length--;
    /* The buffer itself becomes the value and the caller's to free, so the input is not cleared
       here as it is on the failing path. */
    input.bytes[length] = '\0';
    return input.bytes;
}

/* The value of set or set-text: the operand at at, or --value-file's (of
 * the document at document). */
static gboolean take_value(char **operands, int count, int at, const tool_options *options,
                           const char *document, edit_request *request)
{
    /* count leaves out the document and ELEMENT, and at is where the value would stand. For set
       with an attribute and a value, count is 2 and at is 1, so 2 > 1 tells that the value was
       given as an argument. */
    if (options->value_file != NULL && count > at) {
        tool_usage_error("give the value either as an argument or with --value-file");
        return FALSE;
    }
    if (options->value_file == NULL && count <= at) {
        tool_usage_error("wrong number of arguments for '%s': no %s given (as the last "
                         "argument, or with --value-file)",
                         tool_command_of_edit(request->kind)->name,
                         request->kind == EDIT_SET ? "VALUE" : "TEXT");
        return FALSE;
    }
    /* The two tests above leave exactly one source, so operands[at] exists whenever it is read
       here. */
    request->value = options->value_file != NULL ? read_value_file(options->value_file, document)
                                                 : g_strdup(operands[at]);
    return request->value != NULL;
}

/* Takes the request over: it joins a list of one, and freeing the list frees it whether the check
   fails, the edit fails or all goes well. */
static int run_one(const char *path, edit_request *request, const tool_options *options,
                   log_watch *watch)
{
    GPtrArray *requests = g_ptr_array_new_with_free_func(edit_request_free);
    char *where = g_strdup_printf("%s: ", tool_input_label(path));
    int status;

    g_ptr_array_add(requests, request);
    status = edit_request_check(request, where);
    g_free(where);
    if (status == TOOL_CARRY_ON)
        status = tool_run_edits(path, requests, NULL, options, watch);
    g_ptr_array_free(requests, TRUE);
    return status;
}

/* The request takes over the tests it is given, while options keeps its own; without the copy both
   would free the same array. */
static edit_request *new_request(edit_kind kind, char **operands, const tool_options *options)
{
    edit_request *request = edit_request_new(kind, operands[1], copy_tests(options->tests),
                                             options->all, options->no_ns);

    if (request != NULL && !edit_request_take_options(request, options, options->no_ns)) {
        edit_request_free(request);
        return NULL;
    }
    return request;
}

/* The strings are copied because the operands are not the request's: those of a script line are
   freed when read_line returns. A count of 0 adds nothing. */
static void add_pairs(edit_request *request, char **pairs, int count)
{
    int i;

    for (i = 0; i < count; i++)
        g_ptr_array_add(request->pairs, g_strdup(pairs[i]));
}

/* What the operands after ELEMENT give the request, on the command line
 * or a line of a script; false after a usage message. */
static gboolean take_operands(edit_request *request, char **rest, int count,
                              const tool_options *options, const char *document)
{
    /* set and add read rest[0] without looking at count, so the caller must have made sure of at
       least one operand after ELEMENT. */
    switch (request->kind) {
    case EDIT_SET:
        request->attr = g_strdup(rest[0]);
        return take_value(rest, count, 1, options, document, request);
    case EDIT_SET_TEXT:
        return take_value(rest, count, 0, options, document, request);
    case EDIT_RM:
        request->attr = count > 0 ? g_strdup(rest[0]) : NULL;
        return TRUE;
    case EDIT_ADD:
        request->name = g_strdup(rest[0]);
        request->text = g_strdup(options->text);
        /* The first operand was the name: with count 3, two pairs are added. */
        add_pairs(request, rest + 1, count - 1);
        return TRUE;
    }
    return FALSE;
}

/* operands[0] is the document and operands[1] ELEMENT, hence the offset of 2. The request is freed
   here only when its operands are refused; after that run_one owns it. */
static int run_edit(edit_kind kind, char **operands, int count, const tool_options *options,
                    log_watch *watch)
{
    edit_request *request = new_request(kind, operands, options);

    if (request == NULL)
        return EXIT_TROUBLE;
    if (!take_operands(request, operands + 2, count - 2, options, operands[0])) {
        edit_request_free(request);
        return EXIT_TROUBLE;
    }
    return run_one(operands[0], request, options, watch);
}

int tool_run_set(char **operands, int count, const tool_options *options, log_watch *watch)
{
    return run_edit(EDIT_SET, operands, count, options, watch);
}

int tool_run_set_text(char **operands, int count, const tool_options *options, log_watch *watch)
{
    return run_edit(EDIT_SET_TEXT, operands, count, options, watch);
}

int tool_run_rm(char **operands, int count, const tool_options *options, log_watch *watch)
{
    return run_edit(EDIT_RM, operands, count, options, watch);
}

int tool_run_add(char **operands, int count, const tool_options *options, log_watch *watch)
{
    return run_edit(EDIT_ADD, operands, count, options, watch);
}

/* One line of a script as a request; TOOL_CARRY_ON with *request null for
 * a line without an edit, otherwise the exit status after saying why. */
static int read_line(const char *line, unsigned long number, const char *script,
                     const tool_options *global, edit_request **request)
{
    char *where = g_strdup_printf("%s:%lu: ", script, number);
    const tool_command *command;
    GError *error = NULL;
    /* The line's own options. Of the command line's, only no_ns is used, so it holds for every
       line alike. */
    tool_options options;
    GPtrArray *operands = NULL;
    char **words = NULL;
    int count = 0, status = EXIT_TROUBLE;

    *request = NULL;
    /* Zeroed before the first jump to out, where tool_clear_options runs even if no option was
       read. */
    memset(&options, 0, sizeof options);
    if (!g_shell_parse_argv(line, &count, &words, &error)) {
        /* A line of blanks or only a # comment has no words, which GLib reports as this error; it
           is skipped, while a real one, such as an unclosed quote, ends the script. */
        gboolean empty = g_error_matches(error, G_SHELL_ERROR, G_SHELL_ERROR_EMPTY_STRING);

        if (!empty)
            tool_usage_error("%s%s", where, error->message);
        g_error_free(error);
        g_free(where);
        return empty ? TOOL_CARRY_ON : EXIT_TROUBLE;
    }
    command = tool_command_named(words[0], TRUE);
    if (command == NULL) {
        char *edits = tool_script_command_names();

        tool_usage_error("%s'%s' is no edit (%s)", where, words[0], edits);
        g_free(edits);
        goto out;
    }
    options.tests = g_ptr_array_new_with_free_func(tool_free_test);
    /* No free function: the array only points at the strings, and take_operands copies what the
       request keeps. */
    operands = g_ptr_array_new();
    status = tool_read_arguments(count - 1, words + 1, command, LINE_OF_SCRIPT, &options, operands,
                                 where);
    if (status != TOOL_CARRY_ON)
        goto out;
    /* The status is TOOL_CARRY_ON at this point. Unless it is set back, the jumps to out below
       would return a refused line as one without an edit, and the script would go on. */
    status = EXIT_TROUBLE;
    /* edit_request_new is not given where, so the place is set around the call and taken back
       before where is freed. */
    tool_usage_where(where);
    *request = edit_request_new(command->edit, g_ptr_array_index(operands, 0), options.tests,
                                options.all, global->no_ns);
    tool_usage_where(NULL);
    /* Done before the null test, since the tests are given up even when no request comes back;
       tool_clear_options would otherwise free them again. */
    options.tests = NULL; /* taken over */
    if (*request == NULL)
        goto out;
    if (!edit_request_take_options(*request, &options, global->no_ns)) {
        /* Whenever a request is freed here, *request goes back to null: read_script lists any
           request that is not null, whatever the status, and the list would free it a second time. */
        edit_request_free(*request);
        *request = NULL;
        goto out;
    }
    (*request)->line = number;
    /* A script line names no document, so ELEMENT is operand 0 and the rest starts at 1, not 2 as
       in run_edit. */
    if (!take_operands(*request, (char **)operands->pdata + 1, (int)operands->len - 1, &options,
                       NULL)) {
        edit_request_free(*request);
        *request = NULL;
        goto out;
    }
    status = edit_request_check(*request, where);
    if (status != TOOL_CARRY_ON) {
        edit_request_free(*request);
        *request = NULL;
    }
out:
    tool_clear_options(&options);
    if (operands != NULL)
        g_ptr_array_free(operands, TRUE);
    g_strfreev(words);
    g_free(where);
    return status;
}

/* Why a line of a script cannot be read as text, or null when it can. */
static const char *bad_line_reason(const char *line, gsize length)
{
    /* Tested first to get its own message, as g_utf8_validate with a length refuses a NUL too. */
    if (memchr(line, '\0', length) != NULL)
        return "holds a NUL byte";
    if (!g_utf8_validate(line, (gssize)length, NULL))
        return "is not UTF-8";
    return NULL;
}

/* The script's lines as requests, appended to requests; TOOL_CARRY_ON, or
 * the exit status after saying why. Every line is checked to be text
 * before any is read, so that a script is taken whole or not at all. */
static int read_script(char *bytes, gsize length, const char *script, const tool_options *options,
                       GPtrArray *requests)
{
    unsigned long number = 1;
    gsize at = 0;
    int status = TOOL_CARRY_ON;

    while (at < length) {
        const char *end = memchr(bytes + at, '\n', length - at);
        gsize size = end != NULL ? (gsize)(end - bytes) - at : length - at;
        const char *reason = bad_line_reason(bytes + at, size);

        if (reason != NULL) {
            fprintf(stderr, "tagtree: %s:%lu: the line %s; file left as it was\n", script, number,
                    reason);
            return EXIT_TROUBLE;
        }
        at += size + 1;
        number++;
    }
    /* With <=, the end itself counts as a line: "a\n" (length 2) gives "a" at 0 and an empty line
       at 2, which holds no edit, while for "a\nb" at goes 0, 2, 4 and stops past 3. */
    for (at = 0, number = 1; at <= length && status == TOOL_CARRY_ON; number++) {
        char *line = bytes + at, *end = memchr(line, '\n', length - at);
        gsize size = end != NULL ? (gsize)(end - line) : length - at;
        edit_request *request;

        /* Ends the line in place, over its "\n" or, for the last line, in the byte after the
           contents, which the buffer must have. */
        line[size] = '\0';
        /* Otherwise the "\r" of a CRLF script would stick to the last word. */
        if (size > 0 && line[size - 1] == '\r')
            line[size - 1] = '\0';
        status = read_line(line, number, script, options, &request);
        if (request != NULL)
            g_ptr_array_add(requests, request);
        at += size + 1;
    }
    return status;
}

int tool_run_apply(char **operands, int count, const tool_options *options, log_watch *watch)
{
    const char *script = tool_input_label(operands[1]);
    GPtrArray *requests = g_ptr_array_new_with_free_func(edit_request_free);
    tool_input input;
    int status;

    (void)count;
    if (strcmp(operands[0], "-") == 0 && strcmp(operands[1], "-") == 0) {
        g_ptr_array_free(requests, TRUE);
        return tool_usage_error("standard input cannot give both the document and the script");
    }
    if (!tool_read_bytes(operands[1], &input)) {
        g_ptr_array_free(requests, TRUE);
        return EXIT_TROUBLE;
    }
    status = read_script(input.bytes, input.length, script, options, requests);
    /* The requests hold nothing of these bytes, since splitting a line into words copied them. */
    tool_clear_input(&input);
    if (status == TOOL_CARRY_ON && requests->len == 0) {
        fprintf(stderr, "tagtree: %s: no edit in the script; file left as it was\n", script);
        status = EXIT_NO_MATCH;
    }
    /* Reached with TOOL_CARRY_ON only if every line was accepted; after a bad line, the requests
       made before it are freed without being run. */
    if (status == TOOL_CARRY_ON)
        status = tool_run_edits(operands[0], requests, script, options, watch);
    g_ptr_array_free(requests, TRUE);
    return status;
}
