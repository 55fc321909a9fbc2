#pragma once
// Preprocessor helpers for the declaration macros of records and enumerations: a comma-separated
// "for each" over up to 256 items, and a test for an item written in parentheses.

#define POS_PP_CAT(a, b) POS_PP_CAT_(a, b)
#define POS_PP_CAT_(a, b) a##b

// Rescans its argument 256 times, which bounds the number of items POS_PP_FOR_EACH handles.
#define POS_PP_EXPAND(...) POS_PP_EXPAND4(POS_PP_EXPAND4(POS_PP_EXPAND4(POS_PP_EXPAND4(__VA_ARGS__))))
#define POS_PP_EXPAND4(...) POS_PP_EXPAND3(POS_PP_EXPAND3(POS_PP_EXPAND3(POS_PP_EXPAND3(__VA_ARGS__))))
#define POS_PP_EXPAND3(...) POS_PP_EXPAND2(POS_PP_EXPAND2(POS_PP_EXPAND2(POS_PP_EXPAND2(__VA_ARGS__))))
#define POS_PP_EXPAND2(...) POS_PP_EXPAND1(POS_PP_EXPAND1(POS_PP_EXPAND1(POS_PP_EXPAND1(__VA_ARGS__))))
#define POS_PP_EXPAND1(...) __VA_ARGS__

#define POS_PP_PARENS ()
// POS_PP_FOR_EACH(m, a, b, c) -> m(a), m(b), m(c)
#define POS_PP_FOR_EACH(macro, ...) __VA_OPT__(POS_PP_EXPAND(POS_PP_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define POS_PP_FOR_EACH_HELPER(macro, a1, ...) \
    macro(a1) __VA_OPT__(, POS_PP_FOR_EACH_AGAIN POS_PP_PARENS(macro, __VA_ARGS__))
#define POS_PP_FOR_EACH_AGAIN() POS_PP_FOR_EACH_HELPER

// POS_PP_IS_PAREN((a, b)) -> 1, POS_PP_IS_PAREN(a) -> 0
#define POS_PP_IS_PAREN(x) POS_PP_IS_PAREN_CHECK(POS_PP_IS_PAREN_PROBE x)
#define POS_PP_IS_PAREN_PROBE(...) ~, 1,
#define POS_PP_IS_PAREN_CHECK(...) POS_PP_IS_PAREN_CHECK_N(__VA_ARGS__, 0, )
#define POS_PP_IS_PAREN_CHECK_N(x, n, ...) n

#define POS_PP_STRINGIZE(x) POS_PP_STRINGIZE_(x)
#define POS_PP_STRINGIZE_(x) #x
