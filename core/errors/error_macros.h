// Error reporting: the one report function, the handler list, and the CHECK_ family of macros.
// Engine code never throws; a failed check prints a fixed text naming the condition and the
// site's qualified function, file and line, then returns a neutral value, skips or stops.
#pragma once

#include <atomic>
#include <cstdint>

// Gives code one route for reporting failures. The macros expand at the place of use, so file,
// line and function name are those of the caller, and their return, continue or break acts on the
// caller's own function or loop. They call err_print_error, directly or through
// err_print_index_error, which formats the numbers first. A report goes to the standard error
// stream until printing_ready is set; after that it is kept if the thread has a hold open, or else
// passed to the OS object and then to the linked handlers. Fatal macros trap once the report is
// out.
class String;

// Same numbering as the loggers use.
enum ErrorType {
	ERROR_TYPE_ERROR = 0,
	// Passed by the WARN_ and DEPRECATED_ macros; the other macros here leave the type at
	// ERROR_TYPE_ERROR.
	ERROR_TYPE_WARNING = 1,
	// No macro here passes this type or the shader one; they reach the report function as an
	// explicit argument.
	ERROR_TYPE_SCRIPT = 2,
	ERROR_TYPE_SHADER = 3,
};

// "ERROR", "WARNING", "SCRIPT ERROR", "SHADER ERROR"; "UNKNOWN ERROR" for anything else.
const char *error_type_name(int p_type);

// Runs on the reporting thread with the engine-wide mutex held. A report raised inside it goes to
// the standard error stream and reaches no handler. Copy any text that is needed later, since the
// pointers may refer to temporary buffers. Function and file may be null; the message arrives as
// an empty string instead of null.
typedef void (*ErrorHandlerFunc)(void *p_userdata, const char *p_function, const char *p_file, int p_line,
		const char *p_error, const char *p_message, bool p_editor_notify, ErrorType p_type);

// Owned by whoever registers it; must stay valid while linked.
struct ErrorHandlerRecord {
	// Called without a null test, so set it before the record is added.
	ErrorHandlerFunc callback = nullptr;
	// Handed back unchanged as the callback's first argument.
	void *userdata = nullptr;
	// The list link, written under the engine-wide mutex when records are added or removed. The
	// owner should leave it alone while the record is linked.
	ErrorHandlerRecord *next = nullptr;
};

// Set by start-up right after the OS singleton exists, cleared first thing at shutdown.
// While false, reports and prints go straight to the C standard streams and reach no handler.
extern std::atomic<bool> printing_ready;

// Links the record at the front, so the handler added last is called first. The pointer must not
// be null, since its link is written without a test.
void add_error_handler(ErrorHandlerRecord *p_handler);
// Matches by address, and a record that is not linked changes nothing. Handlers are called with
// the mutex held, so once this returns to another thread no call through the record is still
// running. A callback must not free its own record: the walk reads its next link after the
// callback returns.
void remove_error_handler(ErrorHandlerRecord *p_handler);

// On the standard error stream a non-empty p_message is shown instead of p_error; the OS object
// and the handlers get both. A null p_error counts as empty, and that stream gets the "at:" line
// only when function and file are both given. A report made while this thread is already reporting
// goes to that stream too, so reporting cannot recurse.
void err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_message = "", bool p_editor_notify = false, ErrorType p_type = ERROR_TYPE_ERROR);
// Lets a text built at run time be the error itself, as when ERROR_MSG is given a String.
void err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_error, const char *p_message = "", bool p_editor_notify = false, ErrorType p_type = ERROR_TYPE_ERROR);
// Takes a fixed error text with a message built at run time, such as a vformat result. p_message
// has no default here: with one, a call that stops at p_error would fit this overload and the
// first equally well and not compile.
void err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const String &p_message, bool p_editor_notify = false, ErrorType p_type = ERROR_TYPE_ERROR);
// p_message has no default for the same reason: a call with only a String error must match the
// second overload alone.
void err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_error, const String &p_message, bool p_editor_notify = false, ErrorType p_type = ERROR_TYPE_ERROR);
// Formats texts such as "Index i = 9 is out of bounds (size = 4)." and passes them to
// err_print_error. With p_fatal the text gets the "FATAL: " prefix by which the hold code
// recognises a report it must not keep. The text is cut to fit a 512-byte buffer.
void err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size, const char *p_index_text, const char *p_size_text, const char *p_message = "", bool p_editor_notify = false, bool p_fatal = false);
// The message has no default, so that a call ending at p_size_text matches only the overload
// above.
void err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size, const char *p_index_text, const char *p_size_text, const String &p_message, bool p_editor_notify = false, bool p_fatal = false);
void flush_stdout();

// The engine-wide recursive mutex that guards the error- and print-handler lists.
void global_mutex_lock();
// Each lock needs its own unlock on the same thread; as the mutex is recursive, other threads get
// in only after the last one.
void global_mutex_unlock();

// Held reports. Reporting takes the engine-wide mutex and calls the loggers and the handlers, so
// a thread must not report while it holds a lock that another thread may wait for with that
// mutex held (the class-database lock: extension registration takes the mutex, then that lock).
// Such a thread opens a hold around the lock: its reports are kept, texts and all, and made in
// their order once its outermost hold is closed, after the lock is released. A fatal report is
// never held: the program stops right after it, so it and everything held go straight to the
// standard error stream, which takes no lock.
void err_hold_reports_begin();
// Holds nest: after begin, begin, report, end, end, the report is made at the second end. An end
// without a begin does nothing. The kept list is emptied before the reports are made, so a handler
// that reports or opens a hold in the meantime does not disturb the walk.
void err_hold_reports_end();
// Reports held on the calling thread right now.
uint32_t err_held_report_count();

// Other output that takes the engine-wide mutex (the print functions) is held the same way, in
// order with the reports, so that nothing printed under the class-database lock waits for that
// mutex. err_output_held tells whether the calling thread holds its output now; err_hold_output
// keeps p_output (and takes ownership) until the hold closes.
class HeldOutput {
public:
	// Makes the output: through the normal path, or with p_plain straight to the C streams, taking
	// no lock (the program is about to stop on a fatal report).
	virtual void emit(bool p_plain) = 0;
	// Virtual because held output is deleted through a pointer to this base class.
	virtual ~HeldOutput() {}
};
// Already false while the outermost end makes the kept output, so an emit that prints in the
// normal way is not held a second time.
bool err_output_held();
// p_output must come from new, as it is deleted after use; null is ignored. With no hold open it
// is emitted at once through the normal path, and if there is no memory to keep it, at once
// through the plain one.
void err_hold_output(HeldOutput *p_output);

// Turns a compiler's decorated signature ("void Foo<T>::bar(int) [with T = int]") into the
// qualified name "Foo<T>::bar". Only called on the failure path; the result lives in a small
// per-thread ring of buffers, long enough for one report.
const char *err_function_name(const char *p_pretty_function);

// Has to be a macro: inside a function, __PRETTY_FUNCTION__ would name that function instead of
// the one being checked.
#define ZN_ERR_FUNCTION err_function_name(__PRETTY_FUNCTION__)
// The double negation turns the condition into 0 or 1, the form that a comparison with the
// expected 0 needs. The hint affects code layout only, not the result.
#define ZN_ERR_UNLIKELY(m_cond) __builtin_expect(!!(m_cond), 0)

// Stops the program: flush standard output, then a breakpoint trap.
#define ZN_CRASH_NOW()     \
	do {                   \
		flush_stdout();    \
		__builtin_trap();  \
	} while (false)

// ---- Index checks: report when m_index is outside 0 … m_size - 1.

#define CHECK_INDEX(m_index, m_size)                                                                                        \
	if (ZN_ERR_UNLIKELY((m_index) < 0 || (m_index) >= (m_size))) {                                                          \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size); \
		return;                                                                                                             \
	} else                                                                                                                  \
		((void)0)
// With a size of 4, indices 0 to 3 pass while -1 and 4 fail; with a size of 0 no index passes. The
// closing else takes the caller's semicolon and keeps an else that the caller writes after the
// check from binding to the if in here. The index is evaluated more than once, so it must not have
// side effects such as i++.
#define CHECK_INDEX_MSG(m_index, m_size, m_msg)                                                                                    \
	if (ZN_ERR_UNLIKELY((m_index) < 0 || (m_index) >= (m_size))) {                                                                 \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size, m_msg); \
		return;                                                                                                                    \
	} else                                                                                                                         \
		((void)0)
// m_retval is evaluated only on failure, after the report. A value with a comma outside
// parentheses, such as one of a type with two template arguments, needs parentheses around it, or
// the preprocessor splits it into two macro arguments.
#define CHECK_INDEX_V(m_index, m_size, m_retval)                                                                            \
	if (ZN_ERR_UNLIKELY((m_index) < 0 || (m_index) >= (m_size))) {                                                          \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size); \
		return m_retval;                                                                                                    \
	} else                                                                                                                  \
		((void)0)
// The standard error stream shows m_msg in place of the index text, so put the numbers in the
// message if they matter there. The message is built only when the check fails, so formatting it
// costs a passing check nothing.
#define CHECK_INDEX_V_MSG(m_index, m_size, m_retval, m_msg)                                                                        \
	if (ZN_ERR_UNLIKELY((m_index) < 0 || (m_index) >= (m_size))) {                                                                 \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size, m_msg); \
		return m_retval;                                                                                                           \
	} else                                                                                                                         \
		((void)0)
// For unsigned indices: only the upper bound can fail.
#define CHECK_UNSIGNED_INDEX(m_index, m_size)                                                                               \
	if (ZN_ERR_UNLIKELY((m_index) >= (m_size))) {                                                                           \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size); \
		return;                                                                                                             \
	} else                                                                                                                  \
		((void)0)
// Meant for unsigned types only: a signed -1 against a signed size of 4 would pass. An unsigned
// index that wrapped below zero is very large and so fails the upper bound.
#define CHECK_UNSIGNED_INDEX_V(m_index, m_size, m_retval)                                                                   \
	if (ZN_ERR_UNLIKELY((m_index) >= (m_size))) {                                                                           \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size); \
		return m_retval;                                                                                                    \
	} else                                                                                                                  \
		((void)0)
// Contains no return, so it fits a function of any return type. The last argument marks the report
// as fatal, which gets it written out even inside a hold; a report that was merely kept would be
// lost when the program traps.
#define FATAL_INDEX(m_index, m_size)                                                                                                     \
	if (ZN_ERR_UNLIKELY((m_index) < 0 || (m_index) >= (m_size))) {                                                                       \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size, "", false, true); \
		ZN_CRASH_NOW();                                                                                                                  \
	} else                                                                                                                               \
		((void)0)
// The "FATAL: " prefix goes on the index text, which is the text the hold code tests, so m_msg
// does not need one.
#define FATAL_INDEX_MSG(m_index, m_size, m_msg)                                                                                             \
	if (ZN_ERR_UNLIKELY((m_index) < 0 || (m_index) >= (m_size))) {                                                                          \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size, m_msg, false, true); \
		ZN_CRASH_NOW();                                                                                                                     \
	} else                                                                                                                                  \
		((void)0)
// The empty message and the false are spelled out because p_fatal comes last and arguments are
// matched by position.
#define FATAL_UNSIGNED_INDEX(m_index, m_size)                                                                                            \
	if (ZN_ERR_UNLIKELY((m_index) >= (m_size))) {                                                                                        \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), #m_index, #m_size, "", false, true); \
		ZN_CRASH_NOW();                                                                                                                  \
	} else                                                                                                                               \
		((void)0)

// ---- Null parameter checks.

#define CHECK_NULL(m_param)                                                                                  \
	if (ZN_ERR_UNLIKELY(!(m_param))) {                                                                       \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Parameter \"" #m_param "\" is null.");         \
		return;                                                                                              \
	} else                                                                                                   \
		((void)0)
// The tested expression is evaluated once and appears in the report as written in the source.
// Whatever the ! operator accepts can be tested, not just raw pointers.
#define CHECK_NULL_MSG(m_param, m_msg)                                                                       \
	if (ZN_ERR_UNLIKELY(!(m_param))) {                                                                       \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Parameter \"" #m_param "\" is null.", m_msg);  \
		return;                                                                                              \
	} else                                                                                                   \
		((void)0)
// Nothing in the report mentions m_retval, unlike CHECK_FAIL_V, which adds it to the text.
#define CHECK_NULL_V(m_param, m_retval)                                                                      \
	if (ZN_ERR_UNLIKELY(!(m_param))) {                                                                       \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Parameter \"" #m_param "\" is null.");         \
		return m_retval;                                                                                     \
	} else                                                                                                   \
		((void)0)
// For example, get_message in the TCP peer passes its list element E: an empty queue is reported
// as Parameter "E" is null, together with the message, and the caller gets an empty Array.
#define CHECK_NULL_V_MSG(m_param, m_retval, m_msg)                                                           \
	if (ZN_ERR_UNLIKELY(!(m_param))) {                                                                       \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Parameter \"" #m_param "\" is null.", m_msg);  \
		return m_retval;                                                                                     \
	} else                                                                                                   \
		((void)0)

// ---- Condition checks: report when m_cond is true.

#define CHECK_FAIL(m_cond)                                                                                    \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                            \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true.");           \
		return;                                                                                               \
	} else                                                                                                    \
		((void)0)
// The condition describes the failure, the reverse of assert. It is evaluated exactly once, so a
// call that does real work, compared with OK, may stand here.
#define CHECK_FAIL_MSG(m_cond, m_msg)                                                                         \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                            \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true.", m_msg);    \
		return;                                                                                               \
	} else                                                                                                    \
		((void)0)
// The true is p_editor_notify, which is handed on to the OS object and the handlers and is kept
// along with a held report.
#define CHECK_FAIL_NOTIFY_MSG(m_cond, m_msg)                                                                       \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                 \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true.", m_msg, true);   \
		return;                                                                                                    \
	} else                                                                                                         \
		((void)0)
// The pieces are string literals joined at compile time: CHECK_FAIL_V(n < 0, 0) reports Condition
// "n < 0" is true. Returning: 0. The value is shown as source text, so a variable appears by name
// and not by its content.
#define CHECK_FAIL_V(m_cond, m_retval)                                                                                            \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                                \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true. Returning: " #m_retval);         \
		return m_retval;                                                                                                          \
	} else                                                                                                                        \
		((void)0)
// m_msg goes in as a separate argument, so handlers still receive the condition text beside it.
#define CHECK_FAIL_V_MSG(m_cond, m_retval, m_msg)                                                                                 \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                                \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true. Returning: " #m_retval, m_msg);  \
		return m_retval;                                                                                                          \
	} else                                                                                                                        \
		((void)0)
// Differs from the macro above only in passing true for p_editor_notify.
#define CHECK_FAIL_V_NOTIFY_MSG(m_cond, m_retval, m_msg)                                                                               \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                                     \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true. Returning: " #m_retval, m_msg, true); \
		return m_retval;                                                                                                               \
	} else                                                                                                                             \
		((void)0)
// The same checks reported under a given text: where the tested expression is written for
// safety (wider types, no overflow) the report still names the condition as documented.
#define CHECK_FAIL_AS(m_cond, m_text)                                                               \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                  \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" m_text "\" is true.");  \
		return;                                                                                     \
	} else                                                                                          \
		((void)0)
// m_text must be a string literal, because it is joined to the literals around it. With int64_t(a)
// + b > max as the condition and "a + b > max" as the text, the sum is computed in the wider type
// while the report shows the short form.
#define CHECK_FAIL_V_AS(m_cond, m_text, m_retval)                                                                          \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                         \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" m_text "\" is true. Returning: " #m_retval);   \
		return m_retval;                                                                                                   \
	} else                                                                                                                 \
		((void)0)
// Here the two texts are ordinary arguments and not joined to literals, so they may also be
// variables holding C strings. The report shows the values of m_index and m_size under those
// names.
#define CHECK_UNSIGNED_INDEX_V_AS(m_index, m_size, m_index_text, m_size_text, m_retval)                                         \
	if (ZN_ERR_UNLIKELY((m_index) >= (m_size))) {                                                                               \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, (int64_t)(m_index), (int64_t)(m_size), m_index_text, m_size_text); \
		return m_retval;                                                                                                        \
	} else                                                                                                                      \
		((void)0)
// An if and not a do-while(false), because a continue inside a do-while would end only that inner
// loop. It skips the rest of the caller's current pass, so whatever moves the loop forward must
// not come after it in the body.
#define CHECK_CONTINUE(m_cond)                                                                                    \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true. Continuing.");   \
		continue;                                                                                                 \
	} else                                                                                                        \
		((void)0)
// Reports again on each pass that fails, so a loop over many bad items gives one report for each.
#define CHECK_CONTINUE_MSG(m_cond, m_msg)                                                                               \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                      \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true. Continuing.", m_msg);  \
		continue;                                                                                                       \
	} else                                                                                                              \
		((void)0)
// Leaves the nearest enclosing loop or switch; used in a switch inside a loop, it ends the switch
// and the loop goes on.
#define CHECK_BREAK(m_cond)                                                                                     \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                              \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true. Breaking.");   \
		break;                                                                                                  \
	} else                                                                                                      \
		((void)0)
// Execution continues after the loop, so the code there has to cope with a loop that stopped
// early.
#define CHECK_BREAK_MSG(m_cond, m_msg)                                                                                \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                    \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true. Breaking.", m_msg);  \
		break;                                                                                                        \
	} else                                                                                                            \
		((void)0)

// ---- Unconditional failure.

#define FAIL_RETURN()                                                                                 \
	if (true) {                                                                                  \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed.");         \
		return;                                                                                  \
	} else                                                                                       \
		((void)0)
// The constant if keeps the shape of the conditional checks, so the macro is one statement that
// takes a semicolon and leaves the caller's else alone. With its bare return it fits void
// functions only.
#define FAIL_MSG(m_msg)                                                                          \
	if (true) {                                                                                  \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed.", m_msg);  \
		return;                                                                                  \
	} else                                                                                       \
		((void)0)
// The message takes the p_message place, which leaves the next argument free for the notify flag.
#define FAIL_NOTIFY_MSG(m_msg)                                                                         \
	if (true) {                                                                                        \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed.", m_msg, true);  \
		return;                                                                                        \
	} else                                                                                             \
		((void)0)
// Suits a branch that ought not to be reached in a function with a result: FAIL_V(0) reports
// "Method/function failed. Returning: 0" and returns 0.
#define FAIL_V(m_retval)                                                                                             \
	if (true) {                                                                                                      \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: " #m_retval);       \
		return m_retval;                                                                                             \
	} else                                                                                                           \
		((void)0)
// m_msg is needed to tell such failures apart by more than their place, as the fixed text names no
// condition.
#define FAIL_V_MSG(m_retval, m_msg)                                                                                  \
	if (true) {                                                                                                      \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: " #m_retval, m_msg);\
		return m_retval;                                                                                             \
	} else                                                                                                           \
		((void)0)
// Evaluates m_msg before m_retval, since the report is made before the return.
#define FAIL_V_NOTIFY_MSG(m_retval, m_msg)                                                                                  \
	if (true) {                                                                                                             \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: " #m_retval, m_msg, true); \
		return m_retval;                                                                                                    \
	} else                                                                                                                  \
		((void)0)

// ---- Fatal checks: print "FATAL: …", flush standard output and trap.

#define FATAL_IF(m_cond)                                                                                           \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                 \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "FATAL: Condition \"" #m_cond "\" is true.");         \
		ZN_CRASH_NOW();                                                                                            \
	} else                                                                                                         \
		((void)0)
// The prefix must stay exactly "FATAL: ", as the hold code compares those seven characters at the
// start of the error text. Changed, the report would be kept inside a hold and the trap would come
// before it was written.
#define FATAL_IF_MSG(m_cond, m_msg)                                                                                \
	if (ZN_ERR_UNLIKELY(m_cond)) {                                                                                 \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "FATAL: Condition \"" #m_cond "\" is true.", m_msg);  \
		ZN_CRASH_NOW();                                                                                            \
	} else                                                                                                         \
		((void)0)
// A do-while is enough here, since nothing inside needs to reach the caller's loop. __builtin_trap
// does not return, so no return statement is needed after this in a function with a result.
#define FATAL_FAIL()                                                                                 \
	do {                                                                                             \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "FATAL: Method/function failed.");      \
		ZN_CRASH_NOW();                                                                              \
	} while (false)
// The message is passed apart from the fixed text, so the prefix that marks the report as fatal
// stays in front whatever m_msg says.
#define FATAL_FAIL_MSG(m_msg)                                                                             \
	do {                                                                                                  \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "FATAL: Method/function failed.", m_msg);    \
		ZN_CRASH_NOW();                                                                                   \
	} while (false)

// ---- Print only: report and carry on.

#define ERROR_MSG(m_msg) err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, m_msg)
// The text goes in as the error and the message stays empty, so a handler finds it in p_error.
// Control carries on with the next statement.
#define ERROR_NOTIFY_MSG(m_msg) err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, m_msg, "", true)
// The type changes the label to "WARNING" and is passed to the OS object and the handlers; the
// route of the report is the same as for an error.
#define WARN_MSG(m_msg) err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, m_msg, "", false, ERROR_TYPE_WARNING)
// The arguments go by position: empty message, notify flag, then type.
#define WARN_NOTIFY_MSG(m_msg) err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, m_msg, "", true, ERROR_TYPE_WARNING)
// Reports only the first time this site is reached.
#define WARN_ONCE_MSG(m_msg)                                                                                      \
	do {                                                                                                          \
		static std::atomic<bool> zn_warned_once_(false);                                                          \
		if (!zn_warned_once_.exchange(true, std::memory_order_relaxed)) {                                         \
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, m_msg, "", false, ERROR_TYPE_WARNING);           \
		}                                                                                                         \
	} while (false)
// Each place of use has its own flag. exchange returns the old value, so when several threads
// arrive together just one sees false and reports; relaxed order is enough because the flag
// protects no other data. m_msg is passed as the message, so the standard error stream shows it
// instead of the fixed sentence, while handlers receive both.
#define DEPRECATED_MSG(m_msg)                                                                                                                      \
	do {                                                                                                                                           \
		static std::atomic<bool> zn_warned_once_(false);                                                                                           \
		if (!zn_warned_once_.exchange(true, std::memory_order_relaxed)) {                                                                          \
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "This method has been deprecated and will be removed in the future.", m_msg, false, ERROR_TYPE_WARNING); \
		}                                                                                                                                          \
	} while (false)
