// Helpers for expanding the rendering server's operation list (rendering_server_api.inc): the
// parameter lists there are bare types, and these give them names (p0, p1, ...) or list the names,
// for code that defines the operations rather than declaring them.
#pragma once

#define ZN_RS_UNPACK(...) __VA_ARGS__
#define ZN_RS_CAT(m_a, m_b) ZN_RS_CAT_I(m_a, m_b)
#define ZN_RS_CAT_I(m_a, m_b) m_a##m_b

// The number of types in a parameter list, 0 to 14.
#define ZN_RS_COUNT(...) ZN_RS_COUNT_I(__VA_OPT__(__VA_ARGS__, ) 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define ZN_RS_COUNT_I(m_1, m_2, m_3, m_4, m_5, m_6, m_7, m_8, m_9, m_10, m_11, m_12, m_13, m_14, m_n, ...) m_n

// (A, B) gives "A p0, B p1".
#define ZN_RS_NAMED_PARAMS(...) ZN_RS_CAT(ZN_RS_NAMED_, ZN_RS_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define ZN_RS_NAMED_0()
#define ZN_RS_NAMED_1(a) a p0
#define ZN_RS_NAMED_2(a, b) ZN_RS_NAMED_1(a), b p1
#define ZN_RS_NAMED_3(a, b, c) ZN_RS_NAMED_2(a, b), c p2
#define ZN_RS_NAMED_4(a, b, c, d) ZN_RS_NAMED_3(a, b, c), d p3
#define ZN_RS_NAMED_5(a, b, c, d, e) ZN_RS_NAMED_4(a, b, c, d), e p4
#define ZN_RS_NAMED_6(a, b, c, d, e, f) ZN_RS_NAMED_5(a, b, c, d, e), f p5
#define ZN_RS_NAMED_7(a, b, c, d, e, f, g) ZN_RS_NAMED_6(a, b, c, d, e, f), g p6
#define ZN_RS_NAMED_8(a, b, c, d, e, f, g, h) ZN_RS_NAMED_7(a, b, c, d, e, f, g), h p7
#define ZN_RS_NAMED_9(a, b, c, d, e, f, g, h, i) ZN_RS_NAMED_8(a, b, c, d, e, f, g, h), i p8
#define ZN_RS_NAMED_10(a, b, c, d, e, f, g, h, i, j) ZN_RS_NAMED_9(a, b, c, d, e, f, g, h, i), j p9
#define ZN_RS_NAMED_11(a, b, c, d, e, f, g, h, i, j, k) ZN_RS_NAMED_10(a, b, c, d, e, f, g, h, i, j), k p10
#define ZN_RS_NAMED_12(a, b, c, d, e, f, g, h, i, j, k, l) ZN_RS_NAMED_11(a, b, c, d, e, f, g, h, i, j, k), l p11
#define ZN_RS_NAMED_13(a, b, c, d, e, f, g, h, i, j, k, l, m) ZN_RS_NAMED_12(a, b, c, d, e, f, g, h, i, j, k, l), m p12
#define ZN_RS_NAMED_14(a, b, c, d, e, f, g, h, i, j, k, l, m, n) ZN_RS_NAMED_13(a, b, c, d, e, f, g, h, i, j, k, l, m), n p13

// (A, B) gives "p0, p1".
#define ZN_RS_PARAM_NAMES(...) ZN_RS_CAT(ZN_RS_NAMES_, ZN_RS_COUNT(__VA_ARGS__))
#define ZN_RS_NAMES_0
#define ZN_RS_NAMES_1 p0
#define ZN_RS_NAMES_2 ZN_RS_NAMES_1, p1
#define ZN_RS_NAMES_3 ZN_RS_NAMES_2, p2
#define ZN_RS_NAMES_4 ZN_RS_NAMES_3, p3
#define ZN_RS_NAMES_5 ZN_RS_NAMES_4, p4
#define ZN_RS_NAMES_6 ZN_RS_NAMES_5, p5
#define ZN_RS_NAMES_7 ZN_RS_NAMES_6, p6
#define ZN_RS_NAMES_8 ZN_RS_NAMES_7, p7
#define ZN_RS_NAMES_9 ZN_RS_NAMES_8, p8
#define ZN_RS_NAMES_10 ZN_RS_NAMES_9, p9
#define ZN_RS_NAMES_11 ZN_RS_NAMES_10, p10
#define ZN_RS_NAMES_12 ZN_RS_NAMES_11, p11
#define ZN_RS_NAMES_13 ZN_RS_NAMES_12, p12
#define ZN_RS_NAMES_14 ZN_RS_NAMES_13, p13

// CONST or MUT as a member function qualifier.
#define ZN_RS_QUALIFIER(m_constness) ZN_RS_CAT(ZN_RS_QUALIFIER_, m_constness)
#define ZN_RS_QUALIFIER_CONST const
#define ZN_RS_QUALIFIER_MUT

// (A, B) gives ", p0, p1", and () nothing: the names as trailing arguments of another call.
#define ZN_RS_TRAILING_PARAM_NAMES(...) ZN_RS_CAT(ZN_RS_TRAILING_NAMES_, ZN_RS_COUNT(__VA_ARGS__))
#define ZN_RS_TRAILING_NAMES_0
#define ZN_RS_TRAILING_NAMES_1 , ZN_RS_NAMES_1
#define ZN_RS_TRAILING_NAMES_2 , ZN_RS_NAMES_2
#define ZN_RS_TRAILING_NAMES_3 , ZN_RS_NAMES_3
#define ZN_RS_TRAILING_NAMES_4 , ZN_RS_NAMES_4
#define ZN_RS_TRAILING_NAMES_5 , ZN_RS_NAMES_5
#define ZN_RS_TRAILING_NAMES_6 , ZN_RS_NAMES_6
#define ZN_RS_TRAILING_NAMES_7 , ZN_RS_NAMES_7
#define ZN_RS_TRAILING_NAMES_8 , ZN_RS_NAMES_8
#define ZN_RS_TRAILING_NAMES_9 , ZN_RS_NAMES_9
#define ZN_RS_TRAILING_NAMES_10 , ZN_RS_NAMES_10
#define ZN_RS_TRAILING_NAMES_11 , ZN_RS_NAMES_11
#define ZN_RS_TRAILING_NAMES_12 , ZN_RS_NAMES_12
#define ZN_RS_TRAILING_NAMES_13 , ZN_RS_NAMES_13
#define ZN_RS_TRAILING_NAMES_14 , ZN_RS_NAMES_14
