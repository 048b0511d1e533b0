/* SPDX-License-Identifier: MIT */
/* Reading ELEMENT: a name, or a path in the abbreviated syntax of XPath
 * location paths ('/' and '//' steps, names, '*', predicates), compiled
 * into steps and postfix tests. What lies outside that part of XPath is
 * refused by name. Nothing here recurses: nested tests go through an
 * operator stack. */
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "path.h"
#include "xml_name.h"

/* Turns an ELEMENT argument into an element_address: a list of steps, each with a name test and
   predicates, and a list of the distinct texts the predicates compare with. One path_reader is
   passed down through the reading functions; its p moves forward over the argument, and a function
   that fails records a message and returns FALSE or NULL, up to parse, which reports it and frees
   the half-built address. A predicate is first cut whole into tokens, which compile_test then
   orders into a program. Strings pass from token to condition by moving the pointer and clearing
   the source. tool_address_new_element relies on the checks of tool_address_parent, so that must
   have returned TRUE first. */
typedef struct {
    const char *argument;
    const char *shape; /* what the argument should have been, for messages */
    /* With it a colon is no separator: a name a:b that passes the name check stays whole in local,
       and a leading {uri} is refused. */
    gboolean no_ns;
    const char *p; /* the next character to read */
    /* Owned by the reader until parse either returns it or frees it. */
    element_address *address;
    char *error; /* the first thing found wrong, as the message says it */
} path_reader;

/* What next_token makes of the text after '['. The words and, or become operators only after an
   operand: in [@a and and='v'] the first is TOKEN_AND, the second a TOKEN_NAME for a child called
   and. */
typedef enum {
    /* Has to keep the value 0: read_predicate adds zeroed tokens behind the last one, and they
       must read as an end. */
    TOKEN_END, /* ']' */
    TOKEN_NUMBER,
    TOKEN_LITERAL,
    TOKEN_ATTRIBUTE,
    TOKEN_DOT,
    TOKEN_NAME,
    TOKEN_TEXT, /* text() */
    TOKEN_LAST, /* last() */
    TOKEN_NOT,  /* not( */
    TOKEN_OPEN,
    TOKEN_CLOSE,
    TOKEN_EQUALS,
    TOKEN_AND,
    TOKEN_OR
} token_kind;

/* A token owns its strings until read_condition moves them into a condition. next_token zeroes it
   before anything else, so clear_token can be run on a token whose reading failed halfway. */
typedef struct {
    token_kind kind;
    char *text; /* LITERAL: the value; ATTRIBUTE: the name as written */
    name_test name;
    unsigned long number;
} token;

/* What a predicate's operator stack holds. */
typedef enum { MARK_OPEN, MARK_NOT, MARK_AND, MARK_OR } stack_mark;

/* The supported flag picks the wording: TRUE says that the argument is not of the expected shape
   and why, FALSE gives the argument and the reason alone. */
static void set_error(path_reader *r, gboolean supported, const char *format, va_list arguments)
{
    char *reason;

    /* The first message wins, so reporting again while a failure is passed upwards neither hides
       the cause nor leaks the earlier string. */
    if (r->error != NULL)
        return;
    reason = g_strdup_vprintf(format, arguments);
    if (supported)
        r->error = g_strdup_printf("'%s' is not %s: %s", r->argument, r->shape, reason);
    else
        r->error = g_strdup_printf("'%s': %s", r->argument, reason);
    g_free(reason);
}

/* Something XPath does not say either; false. */
static gboolean malformed(path_reader *r, const char *format, ...) G_GNUC_PRINTF(2, 3);

/* The constant FALSE lets a reader report and fail in one return statement; a caller that still
   has something to free ignores it and returns FALSE itself. */
static gboolean malformed(path_reader *r, const char *format, ...)
{
    va_list arguments;

    va_start(arguments, format);
    set_error(r, TRUE, format, arguments);
    va_end(arguments);
    return FALSE;
}

/* XPath that the tool does not take, named; false. */
static gboolean unsupported(path_reader *r, const char *format, ...) G_GNUC_PRINTF(2, 3);

static gboolean unsupported(path_reader *r, const char *format, ...)
{
    va_list arguments;

    va_start(arguments, format);
    set_error(r, FALSE, format, arguments);
    va_end(arguments);
    return FALSE;
}

/* Zeroing afterwards makes a second call harmless. This happens when read_word clears the name of
   an operator or function and clear_token later clears the whole token. */
static void clear_name_test(name_test *test)
{
    g_free(test->prefix);
    g_free(test->uri);
    g_free(test->local);
    memset(test, 0, sizeof *test);
}

/* Runs for each element when a program is freed. It needs the unused pointers of a condition to be
   null, which is why conditions start out zeroed. */
static void clear_condition(gpointer data)
{
    condition *c = data;

    g_free(c->attribute);
    g_free(c->literal);
    clear_name_test(&c->child);
}

/* Positions and last() have no program; the pointer is null for them because read_predicate zeroes
   the predicate first. */
static void clear_predicate(gpointer data)
{
    predicate *p = data;

    if (p->program != NULL)
        g_array_free(p->program, TRUE);
}

/* Freeing the predicates array runs clear_predicate on its elements, and that runs clear_condition
   on their programs, so this one call releases the whole tree below a step. */
static void free_step(gpointer data)
{
    address_step *step = data;

    clear_name_test(&step->name);
    g_array_free(step->predicates, TRUE);
    g_free(step);
}

/* Whether steps and texts go too depends on how the two arrays were made. An address from parse
   owns them; one from tool_address_parent has arrays without free functions and only borrows them,
   so it must not be used once the address it came from is freed. */
void tool_free_address(element_address *address)
{
    if (address == NULL)
        return;
    g_ptr_array_free(address->steps, TRUE);
    g_ptr_array_free(address->texts, TRUE);
    g_free(address);
}

static void clear_token(token *t)
{
    g_free(t->text);
    clear_name_test(&t->name);
}

/* The four characters XML counts as white space. The C library's isspace would also take vertical
   tab and form feed. */
static gboolean is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* A character that may stand in a name as the tool scans it; the name is
 * then checked against XML's rules. */
static gboolean is_name_char(char c)
{
    /* Bytes above 127 pass, so a UTF-8 name is taken whole; this is why the callers validate the
       argument first. '.', '-' and ':' pass too, so net-1.a is scanned as one name. */
    return c != '\0' && !is_space(c) && strchr("/[]()@=!<>|'\"*,$+{}", c) == NULL;
}

static const char *skip_space(const char *p)
{
    while (is_space(*p))
        p++;
    return p;
}

/* A name test at r->p: '*', name, prefix:name, prefix:* (namespace-aware),
 * {uri}name or {uri}*; what stands for an axis is refused. */
static gboolean read_name_test(path_reader *r, name_test *test)
{
    const char *start = r->p, *end, *reason, *axis;
    char *written;

    memset(test, 0, sizeof *test);
    /* The test stays zeroed for a bare star. A null local is what marks "any name", here as for
       prefix:* and {uri}*, and tool_address_parent looks for it. */
    if (*r->p == '*') {
        r->p++;
        return TRUE;
    }
    if (*r->p == '{') {
        const char *close = strchr(r->p, '}');

        if (close == NULL)
            return malformed(r, "'{' without its '}'");
        if (r->no_ns)
            return malformed(r, "{uri}name is for namespace-aware reading (without --no-ns)");
        test->kind = NAME_URI;
        test->uri = g_strndup(r->p + 1, (gsize)(close - r->p - 1));
        r->p = close + 1;
        if (*r->p == '*') {
            r->p++;
            return TRUE;
        }
        /* From here on start is the first character after '}', so the name is cut and measured
           without the {uri}. */
        start = r->p;
    }
    for (end = r->p; is_name_char(*end); end++)
        ;
    written = g_strndup(r->p, (gsize)(end - r->p));
    /* Looked for ahead of the name check, so that child::net is answered with a message about axes
       and not one about its colons. */
    axis = strstr(written, "::");
    if (axis != NULL) {
        unsupported(r, "%.*s::: axes are not supported (a/b names children, a//b descendants)",
                    (int)(axis - written), written);
        g_free(written);
        return FALSE;
    }
    /* The scan stops at '*', which is no name character, so for a:* it has read "a:". The prefix
       is that less its last character, and local stays null. */
    if (test->kind == NAME_PLAIN && !r->no_ns && end > start && end[-1] == ':' && *end == '*') {
        test->kind = NAME_PREFIXED;
        test->prefix = g_strndup(start, (gsize)(end - start - 1));
        reason = bad_name_reason(test->prefix, TRUE);
        r->p = end + 1;
        g_free(written);
        if (reason != NULL || strchr(test->prefix, ':') != NULL)
            return malformed(r, "the prefix '%s' %s", test->prefix,
                             reason != NULL ? reason : "holds a colon");
        return TRUE;
    }
    /* Reached for /a/ or //, where nothing follows the last slash, and for a {uri} without a name. */
    if (written[0] == '\0') {
        g_free(written);
        return malformed(r, "a step is empty");
    }
    reason = bad_name_reason(written, !r->no_ns && test->kind == NAME_PLAIN);
    /* Braces already give the namespace, so a prefix after them would name a second one: {u}a:b is
       turned down here at the latest. */
    if (reason == NULL && test->kind == NAME_URI && strchr(written, ':') != NULL)
        reason = "holds a colon after {uri}";
    if (reason != NULL) {
        malformed(r, "the name '%s' %s", written, reason);
        g_free(written);
        return FALSE;
    }
    r->p = end;
    /* a:b is split into prefix "a" and local "b". Otherwise the scanned string itself becomes
       local, and the test owns it without another copy. */
    if (!r->no_ns && test->kind == NAME_PLAIN && strchr(written, ':') != NULL) {
        const char *colon = strchr(written, ':');

        test->kind = NAME_PREFIXED;
        test->prefix = g_strndup(written, (gsize)(colon - written));
        test->local = g_strdup(colon + 1);
        g_free(written);
    } else {
        test->local = written;
    }
    return TRUE;
}

/* An attribute name after '@', as written: name, prefix:name, {uri}name. */
static gboolean read_attribute_name(path_reader *r, token *t)
{
    const char *start = r->p, *local = r->p, *end, *reason;
    char *name;

    if (*r->p == '*')
        return unsupported(r, "@*: a test of any attribute is not supported; name it");
    /* With no_ns the brace is not stepped over. Since '{' is no name character, the name scanned
       below is then empty and is reported as missing. */
    if (*r->p == '{' && !r->no_ns) {
        const char *close = strchr(r->p, '}');

        if (close == NULL)
            return malformed(r, "'{' without its '}'");
        local = close + 1;
    }
    for (end = local; is_name_char(*end); end++)
        ;
    name = g_strndup(local, (gsize)(end - local));
    /* A colon may part a prefix from a name only where no {uri} was read, that is, while local
       still equals start. */
    reason = name[0] == '\0' ? "is missing" : bad_name_reason(name, !r->no_ns && local == start);
    if (reason == NULL && strstr(name, "::") != NULL)
        reason = "holds '::' (axes are not supported)";
    if (reason == NULL && local != start && strchr(name, ':') != NULL)
        reason = "holds a colon after {uri}";
    if (reason != NULL) {
        malformed(r, "the attribute name '%.*s' %s", (int)(end - start), start, reason);
        g_free(name);
        return FALSE;
    }
    g_free(name);
    /* Copied from start, not from local, so that the {uri} stays in the text: @{u}id gives
       "{u}id". */
    t->text = g_strndup(start, (gsize)(end - start));
    r->p = end;
    return TRUE;
}

/* Tells whether an operator can come next. XPath decides by the token before whether and, or, div,
   mod and '*' are operators or names; a closing parenthesis counts because it ends an operand. */
static gboolean is_operand(token_kind kind)
{
    return kind == TOKEN_NUMBER || kind == TOKEN_LITERAL || kind == TOKEN_ATTRIBUTE ||
           kind == TOKEN_DOT || kind == TOKEN_NAME || kind == TOKEN_TEXT || kind == TOKEN_LAST ||
           kind == TOKEN_CLOSE;
}

/* A name where a function may stand: last(), text(), not( or a child's
 * name; and, or after an operand are operators, as XPath reads them. */
static gboolean read_word(path_reader *r, token *t, gboolean after_operand)
{
    const char *start = r->p, *after;
    gsize length;

    if (!read_name_test(r, &t->name))
        return FALSE;
    length = (gsize)(r->p - start);
    /* Only a bare name can be an operator; p:and or {u}and is a child's name wherever it stands. */
    if (after_operand && t->name.kind == NAME_PLAIN && t->name.local != NULL) {
        if (strcmp(t->name.local, "and") == 0 || strcmp(t->name.local, "or") == 0) {
            t->kind = t->name.local[0] == 'a' ? TOKEN_AND : TOKEN_OR;
            clear_name_test(&t->name);
            return TRUE;
        }
        if (strcmp(t->name.local, "div") == 0 || strcmp(t->name.local, "mod") == 0)
            return unsupported(r, "%s: arithmetic is not supported", t->name.local);
    }
    /* White space may part a function's name from its parenthesis. Without one, r->p stays right
       behind the name and the blanks are left to next_token. */
    after = skip_space(r->p);
    if (*after != '(') {
        t->kind = TOKEN_NAME;
        return TRUE;
    }
    if (t->name.kind == NAME_PLAIN && t->name.local != NULL) {
        const char *local = t->name.local;

        if (strcmp(local, "not") == 0) {
            /* The token swallows its '(' too, so compile_test can let one MARK_NOT stand for both
               the function and its open parenthesis. */
            t->kind = TOKEN_NOT;
            r->p = after + 1;
            clear_name_test(&t->name);
            return TRUE;
        }
        if (strcmp(local, "last") == 0 || strcmp(local, "text") == 0) {
            const char *close = skip_space(after + 1);

            if (*close != ')')
                return unsupported(r, "%s() takes no argument", local);
            t->kind = local[0] == 'l' ? TOKEN_LAST : TOKEN_TEXT;
            r->p = close + 1;
            clear_name_test(&t->name);
            return TRUE;
        }
    }
    /* Also reached by a star, a prefixed name or a {uri} name before '('. The message quotes the
       argument by start and length, since such a test may have no local. */
    return unsupported(r, "%.*s(): functions other than last(), not() and text() are not supported",
                       (int)length, start);
}

/* The next token of a predicate; previous is the kind of the one before
 * (TOKEN_OPEN at the start of the predicate). */
static gboolean next_token(path_reader *r, token *t, token_kind previous)
{
    gboolean after_operand = is_operand(previous);
    char c;

    memset(t, 0, sizeof *t);
    r->p = skip_space(r->p);
    c = *r->p;
    if (c == '\0')
        return malformed(r, "'[' without its ']'");
    /* A dot before a digit is caught here, so [.5] gets the message about whole numbers and is not
       read as TOKEN_DOT. */
    if (g_ascii_isdigit(c) || (c == '.' && g_ascii_isdigit(r->p[1]))) {
        char *end;

        errno = 0;
        t->kind = TOKEN_NUMBER;
        t->number = g_ascii_isdigit(c) ? strtoul(r->p, &end, 10) : 0;
        /* The test for '.' has to come first: strtoul has not run then and end is not set. [2.0]
           fails on the character after the 2, and ERANGE catches numbers too big for unsigned
           long. Zero passes here and is refused in read_predicate. */
        if (c == '.' || *end == '.' || errno == ERANGE || t->number > G_MAXUINT)
            return malformed(r, "[k] takes a whole number from 1, as in net[2]");
        r->p = end;
        return TRUE;
    }
    switch (c) {
    case ']':
        t->kind = TOKEN_END;
        r->p++;
        return TRUE;
    case '[':
        return unsupported(r, "[: a test inside a test is not supported");
    case '\'':
    case '"': {
        /* The text runs to the next quote of the same kind and there is no escape, so a text with
           an apostrophe goes in double quotes: "it's". */
        const char *close = strchr(r->p + 1, c);

        if (close == NULL)
            return malformed(r, "a text in quotes without its closing %c", c);
        t->kind = TOKEN_LITERAL;
        t->text = g_strndup(r->p + 1, (gsize)(close - r->p - 1));
        r->p = close + 1;
        return TRUE;
    }
    case '.':
        if (r->p[1] == '.')
            return unsupported(r, "..: the parent step is not supported");
        t->kind = TOKEN_DOT;
        r->p++;
        return TRUE;
    case '@':
        t->kind = TOKEN_ATTRIBUTE;
        r->p++;
        return read_attribute_name(r, t);
    case '(':
    case ')':
    case '=':
        t->kind = c == '(' ? TOKEN_OPEN : c == ')' ? TOKEN_CLOSE : TOKEN_EQUALS;
        r->p++;
        return TRUE;
    case '!':
    case '<':
    case '>':
        return unsupported(r,
                           "%.*s: comparisons other than = are not supported (not(@a='v') "
                           "tests that a value differs)",
                           r->p[1] == '=' ? 2 : 1, r->p);
    case '|':
        return unsupported(r, "|: unions of paths are not supported");
    case '$':
        return unsupported(r, "$: variables are not supported");
    case '+':
    case '-':
        return unsupported(r, "%c: arithmetic is not supported", c);
    case ',':
        return unsupported(r, ",: functions of several arguments are not supported");
    case '/':
        return unsupported(r, "/: paths inside a test are not supported (a test names an "
                              "attribute, '.', text() or a child)");
    case '*':
        /* After an operand '*' would multiply; elsewhere it is a name test, as in [*='v'], and is
           left to read_word. */
        if (after_operand)
            return unsupported(r, "*: arithmetic is not supported");
        break;
    case '}':
        return malformed(r, "'}' without its '{'");
    default:
        break;
    }
    return read_word(r, t, after_operand);
}

/* The number of the text in the path's list, added when new. */
static gboolean text_slot(path_reader *r, const char *text, guint *slot)
{
    GPtrArray *texts = r->address->texts;

    /* A text not found leaves *slot at the list's length, which is the index it gets when added.
       With "a" and "b" in the list, "b" gives 1 and "c" gives 2. */
    for (*slot = 0; *slot < texts->len; (*slot)++)
        if (strcmp(g_ptr_array_index(texts, *slot), text) == 0)
            return TRUE;
    /* Only a new text comes this far, so a full list still serves the texts it holds. */
    if (texts->len == PATH_MAX_TEXTS)
        return unsupported(r, "a path compares at most %d different texts", PATH_MAX_TEXTS);
    g_ptr_array_add(texts, g_strdup(text));
    return TRUE;
}

/* The condition of operands at tokens[*at]: a comparison of one side with
 * a text in quotes, or an attribute alone. */
static gboolean read_condition(path_reader *r, address_step *step, token *tokens, guint *at,
                               condition *c)
{
    token *first = &tokens[*at], *side, *literal;

    /* Has to come before the first return: compile_test appends c even when this function fails,
       and clear_condition then frees whatever its pointers hold. */
    memset(c, 0, sizeof *c);
    if (first->kind == TOKEN_NUMBER || first->kind == TOKEN_LAST)
        return malformed(r, "[k] and [last()] stand alone in their brackets, as in net[2][@a]");
    if (tokens[*at + 1].kind != TOKEN_EQUALS) {
        (*at)++;
        switch (first->kind) {
        case TOKEN_ATTRIBUTE:
            c->op = OP_HAS_ATTRIBUTE;
            /* The string moves to the condition. Clearing the token's pointer keeps clear_token
               from freeing it a second time. */
            c->attribute = first->text;
            first->text = NULL;
            return TRUE;
        case TOKEN_NAME:
            return malformed(r, "[name] alone tests nothing here: [name='v'] compares the text "
                                "of a child");
        case TOKEN_DOT:
        case TOKEN_TEXT:
            return unsupported(r, "%s alone is not supported as a test; compare it, as in %s='v'",
                               first->kind == TOKEN_DOT ? "'.'" : "text()",
                               first->kind == TOKEN_DOT ? "." : "text()");
        case TOKEN_LITERAL:
            return unsupported(r, "a text in quotes alone is not supported as a test");
        default:
            return malformed(r, "a test is missing");
        }
    }
    side = first;
    literal = &tokens[*at + 2];
    /* Equality reads the same both ways, so 'v'=@a is turned round here and the rest deals with
       @a='v' alone. */
    if (side->kind == TOKEN_LITERAL) {
        side = literal;
        literal = first;
    }
    if (literal->kind == TOKEN_END)
        return malformed(r, "'=' without a text in quotes to compare with");
    if (literal->kind != TOKEN_LITERAL)
        return unsupported(r, "=: comparisons with anything but a text in quotes are not "
                              "supported, as in @a='v'");
    if (side->kind == TOKEN_NUMBER || side->kind == TOKEN_LAST)
        return malformed(r, "[k] and [last()] stand alone in their brackets, as in net[2][@a]");
    if (side->kind != TOKEN_ATTRIBUTE && side->kind != TOKEN_DOT && side->kind != TOKEN_TEXT &&
        side->kind != TOKEN_NAME)
        return unsupported(r, "=: a comparison of two texts in quotes is not supported");
    *at += 3;
    c->literal = literal->text;
    literal->text = NULL;
    switch (side->kind) {
    case TOKEN_ATTRIBUTE:
        c->op = OP_ATTRIBUTE_EQUALS;
        c->attribute = side->text;
        side->text = NULL;
        return TRUE;
    case TOKEN_DOT:
        c->op = OP_VALUE_EQUALS;
        break;
    case TOKEN_TEXT:
        c->op = OP_TEXT_EQUALS;
        break;
    default:
        c->op = OP_CHILD_EQUALS;
        /* A structure copy shares the strings, so the token's name is zeroed at once to leave the
           condition as their only owner. */
        c->child = side->name;
        memset(&side->name, 0, sizeof side->name);
        if (step->child_tests == PATH_MAX_CHILD_TESTS)
            return unsupported(r, "a step tests at most %d children", PATH_MAX_CHILD_TESTS);
        /* Child comparisons are numbered through the whole step, not per predicate: in net[a='1'
           and b='2'][c='3'] they get 0, 1 and 2. */
        c->child_bit = step->child_tests++;
        break;
    }
    /* Attribute comparisons have returned by now, so only '.', text() and child comparisons take a
       slot; tool_address_reads_texts rests on this. */
    return text_slot(r, c->literal, &c->slot);
}

/* Operators carry no strings; zeroing the condition lets clear_condition treat them like operands. */
static void emit(GArray *program, condition_op op)
{
    condition c;

    memset(&c, 0, sizeof c);
    c.op = op;
    g_array_append_val(program, c);
}

/* The tokens of a test, up to their TOKEN_END, as a postfix program, by
 * the precedence of XPath: not() and parentheses, then and, then or. */
static GArray *compile_test(path_reader *r, address_step *step, token *tokens)
{
    /* Operands go straight to the program, while operators wait on marks until something that
       binds less tightly, or an end, lets them out. [@a or @b and not(@c)] becomes @a @b @c NOT
       AND OR: and does not release the waiting or, ')' emits NOT, and the end emits AND, then OR. */
    GArray *program = g_array_new(FALSE, FALSE, sizeof(condition));
    GArray *marks = g_array_new(FALSE, FALSE, sizeof(stack_mark));
    /* want_operand says which half of the grammar is due: a test or an opening, or else a joining
       word or a close. */
    gboolean want_operand = TRUE, ok = TRUE;
    guint at = 0;

    g_array_set_clear_func(program, clear_condition);
    while (ok) {
        token *t = &tokens[at];
        stack_mark mark;

        if (want_operand) {
            if (t->kind == TOKEN_NOT || t->kind == TOKEN_OPEN) {
                mark = t->kind == TOKEN_NOT ? MARK_NOT : MARK_OPEN;
                g_array_append_val(marks, mark);
                at++;
            } else if (t->kind == TOKEN_END || t->kind == TOKEN_CLOSE || t->kind == TOKEN_AND ||
                       t->kind == TOKEN_OR || t->kind == TOKEN_EQUALS) {
                ok = malformed(r, "a test is missing");
            } else {
                condition c;

                ok = read_condition(r, step, tokens, &at, &c);
                /* Appended before ok is looked at: after a failure c may already own strings taken
                   from the tokens, and freeing the program then releases them. */
                g_array_append_val(program, c);
                want_operand = FALSE;
            }
            continue;
        }
        if (t->kind == TOKEN_AND || t->kind == TOKEN_OR) {
            /* and binds tighter than or; both group from the left */
            while (marks->len > 0) {
                stack_mark top = g_array_index(marks, stack_mark, marks->len - 1);

                /* An operator that binds as tightly or more is finished first. In @a and @b or @c
                   the or lets AND out, giving @a @b AND @c OR; in @a or @b and @c the waiting or
                   stays. An open parenthesis or not( also stops the loop, as what lies before it
                   is not part of this group. */
                if (top != MARK_AND && !(top == MARK_OR && t->kind == TOKEN_OR))
                    break;
                emit(program, top == MARK_AND ? OP_AND : OP_OR);
                g_array_set_size(marks, marks->len - 1);
            }
            mark = t->kind == TOKEN_AND ? MARK_AND : MARK_OR;
            g_array_append_val(marks, mark);
            want_operand = TRUE;
            at++;
            continue;
        }
        if (t->kind != TOKEN_CLOSE && t->kind != TOKEN_END) {
            ok = malformed(r, "'and' or 'or' is missing between two tests");
            continue;
        }
        /* A ')' unwinds the operators down to its own opening; the end of the predicate has to
           empty the stack, so an opening still found there was never closed. Plain parentheses
           emit nothing, since the order of the program already expresses them. */
        for (;;) {
            if (marks->len == 0) {
                if (t->kind == TOKEN_CLOSE)
                    ok = malformed(r, "')' without its '('");
                break;
            }
            mark = g_array_index(marks, stack_mark, marks->len - 1);
            g_array_set_size(marks, marks->len - 1);
            if (mark == MARK_AND || mark == MARK_OR) {
                emit(program, mark == MARK_AND ? OP_AND : OP_OR);
                continue;
            }
            if (t->kind == TOKEN_END)
                ok = malformed(r, "'(' without its ')'");
            else if (mark == MARK_NOT)
                emit(program, OP_NOT);
            break;
        }
        if (t->kind == TOKEN_END)
            break;
        /* want_operand stays FALSE after a ')', because a closed group is an operand: (@a) @b is
           then refused for its missing and or or. */
        at++;
    }
    g_array_free(marks, TRUE);
    if (!ok) {
        g_array_free(program, TRUE);
        return NULL;
    }
    return program;
}

/* One predicate from its '[' on: a position, last(), or a test. */
static gboolean read_predicate(path_reader *r, address_step *step)
{
    /* The second argument makes GLib zero the elements added by g_array_set_size, so the tail put
       on further down reads as TOKEN_END and has nothing to free. */
    GArray *tokens = g_array_new(FALSE, TRUE, sizeof(token));
    token_kind previous = TOKEN_OPEN;
    predicate p;
    gboolean ok = TRUE;
    guint i;

    memset(&p, 0, sizeof p);
    r->p++;
    while (ok) {
        token t;

        ok = next_token(r, &t, previous);
        /* Added even when reading failed, so that the loop at the end frees whatever the token had
           taken on. */
        g_array_append_val(tokens, t);
        if (!ok || t.kind == TOKEN_END)
            break;
        previous = t.kind;
    }
    if (ok) {
        token *first = &g_array_index(tokens, token, 0);

        /* Two tokens are the value and its ']'. Anything longer, such as [2 and @a], goes to
           compile_test, where read_condition refuses the number; an empty [] is refused there as
           well. */
        if (tokens->len == 2 && (first->kind == TOKEN_NUMBER || first->kind == TOKEN_LAST)) {
            p.kind = first->kind == TOKEN_NUMBER ? PREDICATE_POSITION : PREDICATE_LAST;
            p.position = first->number;
            if (p.kind == PREDICATE_POSITION && p.position == 0)
                ok = malformed(r, "[k] takes a whole number from 1, as in net[2]");
            else if (r->address->anywhere)
                ok = malformed(r, "[k] is for the steps of a path, as in /config/net[2] or "
                                  "//net[2]");
        } else {
            /* an empty tail so that a lookahead of two tokens stays inside */
            g_array_set_size(tokens, tokens->len + 2);
            p.kind = PREDICATE_TEST;
            p.program = compile_test(r, step, (token *)(void *)tokens->data);
            ok = p.program != NULL;
        }
    }
    /* Frees what is left in the tokens; strings that moved into the program are null here. */
    for (i = 0; i < tokens->len; i++)
        clear_token(&g_array_index(tokens, token, i));
    g_array_free(tokens, TRUE);
    /* Nothing is lost when p is dropped: after a failure its program is null, because compile_test
       frees its own work before it returns NULL. */
    if (ok)
        g_array_append_val(step->predicates, p);
    return ok;
}

/* What may not stand where a step's name does. */
static gboolean refuse_step(path_reader *r)
{
    /* Only looks ahead and leaves r->p alone. It runs before read_name_test, which would answer
       '..', '@a' or text() with a less fitting message about names. */
    const char *p = r->p, *end;

    if (p[0] == '.')
        return unsupported(r, "%s: steps other than names and '*' are not supported",
                           p[1] == '.' ? ".." : ".");
    if (p[0] == '@')
        return unsupported(r, "@: an attribute is not an element (get FILE ELEMENT ATTR prints "
                              "one)");
    for (end = p; is_name_char(*end); end++)
        ;
    if (end > p && *skip_space(end) == '(')
        return unsupported(r, "%.*s(): steps other than names and '*' are not supported",
                           (int)(end - p), p);
    return TRUE;
}

/* The step belongs to the caller; on NULL the message is recorded and the partly filled step is
   already freed. */
static address_step *read_step(path_reader *r, gboolean descendant)
{
    address_step *step = g_new0(address_step, 1);

    step->descendant = descendant;
    step->predicates = g_array_new(FALSE, FALSE, sizeof(predicate));
    g_array_set_clear_func(step->predicates, clear_predicate);
    if (!refuse_step(r) || !read_name_test(r, &step->name)) {
        free_step(step);
        return NULL;
    }
    /* White space is skipped inside brackets only, so in "net [2]" the blank ends the step and the
       caller refuses it. */
    while (*r->p == '[')
        if (!read_predicate(r, step)) {
            free_step(step);
            return NULL;
        }
    return step;
}

/* Each round of the loop reads one step. For a path, r->p stands on a '/' when a round begins: the
   first character was tested, and so is the one after each step. /a//b gives a as a child step and
   b as a descendant step. */
static gboolean read_path(path_reader *r)
{
    const char *argument = r->argument;

    if (argument[0] == '\0')
        return malformed(r, "ELEMENT is empty");
    /* Has to come before the scanning, which takes bytes above 127 as parts of names without
       looking at them. */
    if (!g_utf8_validate(argument, -1, NULL))
        return malformed(r, "it is not UTF-8");
    r->address->anywhere = argument[0] != '/';
    r->p = argument;
    for (;;) {
        gboolean descendant = r->address->anywhere; /* a name alone is //name */
        address_step *step;

        if (!r->address->anywhere) {
            r->p++;
            if (*r->p == '/') {
                descendant = TRUE;
                r->p++;
            }
            /* Catches "/" alone. "//" has set descendant and goes on to be refused as an empty
               step. */
            if (r->p[0] == '\0' && r->address->steps->len == 0 && !descendant)
                return malformed(r, "'/' is the document, not an element");
        }
        if ((step = read_step(r, descendant)) == NULL)
            return FALSE;
        g_ptr_array_add(r->address->steps, step);
        if (*r->p == '\0')
            return TRUE;
        if (*r->p == '|')
            return unsupported(r, "|: unions of paths are not supported");
        if (*r->p != '/')
            return malformed(r, "'%c' cannot follow a step", *r->p);
        /* A name without a leading slash may be one step only, so a/b ends here with advice on how
           to write it. */
        if (r->address->anywhere) {
            /* find lists the paths to a plain last step's elements. */
            const char *last = strrchr(argument, '/') + 1;
            /* A slash can also stand inside a quoted text: for a/b[@c='x/y'] the part after the
               last one is "y']". Quotes and brackets betray such a piece, and the find command is
               then left out of the message. */
            gboolean plain = last[0] != '\0' && strpbrk(last, "[]'\"()") == NULL;

            return malformed(r,
                             "a path starts with '/' and the root element's name, as in "
                             "/ROOT/%s%s%s%s, or with '//' for any depth, as in //%s",
                             argument, plain ? " ('tagtree find FILE " : "", plain ? last : "",
                             plain ? "' prints the paths there are)" : "", argument);
        }
    }
}

/* Shared by both kinds of argument; read does the actual work. It must record a message whenever
   it returns FALSE, as r.error is printed without a test. The caller owns the result and releases
   it with tool_free_address. */
static element_address *parse(const char *argument, const char *shape, gboolean no_ns,
                              gboolean (*read)(path_reader *))
{
    path_reader r;

    memset(&r, 0, sizeof r);
    r.argument = argument;
    r.shape = shape;
    r.no_ns = no_ns;
    r.address = g_new0(element_address, 1);
    r.address->steps = g_ptr_array_new_with_free_func(free_step);
    r.address->texts = g_ptr_array_new_with_free_func(g_free);
    if (read(&r))
        return r.address;
    tool_usage_error("%s", r.error);
    g_free(r.error);
    tool_free_address(r.address);
    return NULL;
}

element_address *tool_parse_address(const char *argument, gboolean no_ns)
{
    /* The shape completes the sentence "'...' is not ..." in set_error. */
    return parse(argument, "an element name or a path like /config/net[2]/iface", no_ns, read_path);
}

/* Reads exactly one step. The anywhere flag stays FALSE, so a position such as family[2] is
   accepted, unlike after a bare ELEMENT name. */
static gboolean read_child(path_reader *r)
{
    address_step *step;

    if (r->argument[0] == '\0')
        return malformed(r, "it is empty");
    if (!g_utf8_validate(r->argument, -1, NULL))
        return malformed(r, "it is not UTF-8");
    r->p = r->argument;
    if (*r->p == '/')
        return malformed(r, "it names a child of ELEMENT, without '/'");
    if ((step = read_step(r, FALSE)) == NULL)
        return FALSE;
    g_ptr_array_add(r->address->steps, step);
    if (*r->p != '\0')
        return malformed(r, "'%c' cannot follow a step", *r->p);
    return TRUE;
}

element_address *tool_parse_child(const char *argument, gboolean no_ns)
{
    return parse(argument, "a child step like family[2] or *[1]", no_ns, read_child);
}

/* Only comparisons of '.', text() or a child add to this list: TRUE for net[mask='24'], FALSE for
   net[@id='24']. */
gboolean tool_address_reads_texts(const element_address *address)
{
    return address->texts->len > 0;
}

/* Accepts an address only if its last step settles the new element's name and attributes, then
   gives the address of all steps before it. When it returns FALSE, *parent is null and
   *name_problem is a constant string, not to be freed; when TRUE, *name_problem is left as it was. */
gboolean tool_address_parent(const element_address *address, element_address **parent,
                             const char **name_problem)
{
    const address_step *last;
    guint i, p;

    *parent = NULL;
    if (address->anywhere || address->steps->len < 2)
        return *name_problem = "it needs a path to the new element's parent", FALSE;
    last = g_ptr_array_index(address->steps, address->steps->len - 1);
    if (last->descendant)
        return *name_problem = "its last step follows '//', so its parent is not known", FALSE;
    /* A null local covers prefix:* as well as '*'. */
    if (last->name.local == NULL)
        return *name_problem = "its last step is '*', not a name", FALSE;
    if (last->name.kind == NAME_URI)
        return *name_problem = "its last step names a namespace by {uri}: give a prefix", FALSE;
    for (p = 0; p < last->predicates->len; p++) {
        const predicate *test = &g_array_index(last->predicates, predicate, p);

        /* The kind is tested first because positions and last() have no program to look into. */
        for (i = 0; test->kind == PREDICATE_TEST && i < test->program->len; i++) {
            condition_op op = g_array_index(test->program, condition, i).op;

            /* An or, a not() or a bare [@a] would leave open which values to write, so a single
               one of them refuses the address. */
            if (op != OP_ATTRIBUTE_EQUALS && op != OP_AND)
                break;
        }
        /* An i short of the length means that the loop met an operator or test it could not use. */
        if (test->kind != PREDICATE_TEST || i < test->program->len)
            return *name_problem = "the tests of its last step are not only [@a='v'] joined by "
                                   "and",
                   FALSE;
    }
    *parent = g_new0(element_address, 1);
    (*parent)->steps = g_ptr_array_new();
    (*parent)->texts = g_ptr_array_new();
    /* Written as i + 1 < len to leave out the last step. The pointers are shared, not copied, so
       address has to outlive the parent. */
    for (i = 0; i + 1 < address->steps->len; i++)
        g_ptr_array_add((*parent)->steps, g_ptr_array_index(address->steps, i));
    /* The whole list goes over in the same order, so the slot numbers in the shared steps still
       fit. The last step adds none of them, having attribute comparisons only. */
    for (i = 0; i < address->texts->len; i++)
        g_ptr_array_add((*parent)->texts, g_ptr_array_index(address->texts, i));
    return TRUE;
}

/* For /net/if[@id='e0' and @up='1'] this adds "id=e0" and "up=1" to pairs and returns "if". The
   pairs and the name are fresh strings that the caller has to free, unless pairs has a free
   function. */
char *tool_address_new_element(const element_address *address, GPtrArray *pairs)
{
    const address_step *last = g_ptr_array_index(address->steps, address->steps->len - 1);
    guint i, p;

    for (p = 0; p < last->predicates->len; p++) {
        /* Read without a null test: tool_address_parent has refused steps with positions or
           last(), the predicates that have no program. */
        const GArray *program = g_array_index(last->predicates, predicate, p).program;

        for (i = 0; i < program->len; i++) {
            const condition *c = &g_array_index(program, condition, i);

            /* What is left over are OP_AND entries, which add nothing, since all the values joined
               by and are to be written. */
            if (c->op == OP_ATTRIBUTE_EQUALS)
                g_ptr_array_add(pairs, g_strdup_printf("%s=%s", c->attribute, c->literal));
        }
    }
    if (last->name.kind == NAME_PREFIXED)
        return g_strdup_printf("%s:%s", last->name.prefix, last->name.local);
    return g_strdup(last->name.local);
}
