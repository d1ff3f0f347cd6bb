// The byte-code verifier and disassembler, both driven by the instruction shape table.
#include "modules/qzscript/qzscript_byte_code_verifier.h"

#include "modules/qzscript/qzscript_function.h"
#include "modules/qzscript/qzscript_opcodes.h"

#include "core/templates/hash_set.h"

#include <cstring>

namespace {
// The size of the table a letter of the shape indexes, or -1 for words that are not table indices.
int64_t table_size(const QZScriptFunction *p_function, char p_kind) {
	// A letter answered here selects an entry of one of the function's side tables, so a single
	// bounds test in verify covers them together. A letter without a case gives -1, and since
	// verify rejects any value below 0 or at least the limit, a new operand letter that is
	// forgotten here fails with every value, even 0.
	switch (p_kind) {
		case 'n':
			return p_function->global_names.size();
		case 'E':
			return p_function->operator_evaluators.size();
		case 'S':
			return p_function->setters.size();
		case 'G':
			return p_function->getters.size();
		case 'K':
			return p_function->keyed_setters.size();
		case 'k':
			return p_function->keyed_getters.size();
		case 'I':
			return p_function->indexed_setters.size();
		case 'J':
			return p_function->indexed_getters.size();
		case 'B':
			return p_function->builtin_methods.size();
		case 'C':
			return p_function->constructors.size();
		case 'U':
			return p_function->utilities.size();
		case 'Q':
			return p_function->script_utilities.size();
		case 'M':
			return p_function->native_methods.size();
		case 'L':
			return p_function->lambdas.size();
		default:
			return -1;
	}
}

// Splits the word the way append_address builds it: the kind above ADDR_BITS, the index in the
// ADDR_MASK bits. The fixed slots are tested before the general form, so parameters, locals and
// temporaries print as stack(n).
String address_text(int32_t p_word) {
	const int32_t kind = p_word >> ADDR_BITS;
	const int32_t index = p_word & ADDR_MASK;
	switch (kind) {
		case ADDR_TYPE_STACK:
			if (index == ADDR_STACK_SELF) {
				return "self";
			}
			if (index == ADDR_STACK_CLASS) {
				return "class";
			}
			if (index == ADDR_STACK_NIL) {
				return "nil";
			}
			return "stack(" + itos(index) + ")";
		case ADDR_TYPE_CONSTANT:
			return "const(" + itos(index) + ")";
		case ADDR_TYPE_MEMBER:
			return "member(" + itos(index) + ")";
		default:
			return "bad(" + itos(p_word) + ")";
	}
}

// Walks the instruction starts; false when an instruction runs past the end of the code.
bool instruction_starts(const QZScriptFunction *p_function, HashSet<int32_t> &r_starts, Vector<String> &r_problems) {
	// Instruction lengths vary with their operand counts, so starts can be found only by stepping
	// from 0. Instructions of 2, 5 and 1 words give the set {0, 2, 7}; a jump to 3 lands inside
	// the second one and is caught because 3 is not in the set.
	const int32_t size = int32_t(p_function->code.size());
	int32_t ip = 0;
	while (ip < size) {
		const int32_t length = qzscript_instruction_length(&p_function->code[ip], size - ip);
		// A length of zero or less has to stop the walk, since ip would no longer advance. The
		// starts found before the failure stay in r_starts.
		if (length <= 0 || ip + length > size) {
			r_problems.push_back(vformat("Instruction at %d is cut short or has an unknown opcode (%d).", ip, p_function->code[ip]));
			return false;
		}
		r_starts.insert(ip);
		ip += length;
	}
	return true;
}
} // namespace

bool QZScriptByteCodeVerifier::verify(const QZScriptFunction *p_function, Vector<String> *r_problems) {
	Vector<String> problems;
	const LocalVector<int32_t> &code = p_function->code;
	const int32_t size = int32_t(code.size());
	HashSet<int32_t> starts;
	// The size test comes first so that an empty function is reported here instead of reading the
	// word before the first.
	if (size == 0 || code[size - 1] != OPCODE_END) {
		problems.push_back("The code does not end with OPCODE_END.");
	}
	if (p_function->stack_size < FIXED_ADDRESSES_MAX + p_function->argument_count) {
		problems.push_back("The stack is smaller than the fixed slots and the parameters.");
	}
	// The pass below relies on this walk: once it succeeds, each opcode can index the shape table
	// and each length is positive and inside the code. When it fails, the pass is skipped and the
	// later checks run against the starts found so far.
	if (instruction_starts(p_function, starts, problems)) {
		for (int32_t ip = 0; ip < size;) {
			const int32_t opcode = code[ip];
			const QZScriptInstructionShape &shape = qzscript_instruction_shapes[opcode];
			const int32_t length = qzscript_instruction_length(&code[ip], size - ip);
			const auto problem = [&](const String &p_text) {
				problems.push_back(vformat("%s at %d: ", shape.name, ip) + p_text);
			};
			// The generator writes -1 in place of a temporary until its slot is known. The shift
			// keeps the sign, so such a word left unpatched has a negative kind and ends in the
			// last branch.
			const auto check_address = [&](int32_t p_word) {
				const int32_t kind = p_word >> ADDR_BITS;
				const int32_t index = p_word & ADDR_MASK;
				if (kind == ADDR_TYPE_STACK && index >= p_function->stack_size) {
					problem(vformat("stack slot %d is outside the frame of %d slots.", index, p_function->stack_size));
				} else if (kind == ADDR_TYPE_CONSTANT && index >= int32_t(p_function->constants.size())) {
					problem(vformat("constant %d does not exist.", index));
				} else if (kind < 0 || kind >= ADDR_TYPE_MAX) {
					problem(vformat("operand word %d has no address kind.", p_word));
				}
			};
			int32_t word = ip + 1;
			int32_t count_value = -1;
			// A counted instruction holds the number of its addresses after the opcode, then the
			// addresses, then the words the shape's letters describe. With n = 4 the addresses
			// fill ip + 2 to ip + 5 and the letters start at ip + 6; without a count they start at
			// ip + 1.
			if (shape.counted_extra >= 0) {
				const int32_t n = code[ip + 1];
				if (n > p_function->instruction_args_size) {
					problem(vformat("%d operands exceed the argument area of %d.", n, p_function->instruction_args_size));
				}
				for (int32_t i = 0; i < n; i++) {
					check_address(code[ip + 2 + i]);
				}
				word = ip + 2 + n;
			}
			for (const char *kind = shape.operands; *kind; kind++, word++) {
				const int32_t value = code[word];
				switch (*kind) {
					case 'a':
						check_address(value);
						break;
					case 't':
						if (value < 0 || value >= Variant::VARIANT_MAX) {
							problem(vformat("type %d does not exist.", value));
						}
						break;
					case 'o':
						if (value < 0 || value >= Variant::OP_MAX) {
							problem(vformat("operator %d does not exist.", value));
						}
						break;
					// Kept for the comparison after the loop, because the count has no fixed place
					// among the trailing words: a named call writes it first, a static built-in
					// call writes it last.
					case 'c':
						count_value = value;
						if (value < 0) {
							problem("negative count.");
						}
						break;
					case 'p':
						if (!starts.has(value)) {
							problem(vformat("jump target %d is not an instruction.", value));
						}
						break;
					case 'x':
					case 'l':
					case 'g':
					case 'v':
						break;
					default: {
						const int64_t limit = table_size(p_function, *kind);
						if (value < 0 || value >= limit) {
							problem(vformat("table index %d is outside its table of %d.", value, limit));
						}
					} break;
				}
			}
			// Ties the stored operand number to the logical count. A call with two arguments, a
			// base and a target stores 4 operands and the count 2, which fits a factor of 1 and an
			// extra of 2. A negative count has been reported already and is not compared.
			if (shape.counted_extra >= 0 && count_value >= 0 && code[ip + 1] != shape.count_factor * count_value + shape.counted_extra) {
				problem(vformat("%d operands do not match the count %d.", code[ip + 1], count_value));
			}
			// write_await emits the two instructions back to back, and the second one holds the
			// target for the result. The bounds test goes first because the await may be the last
			// instruction.
			if (opcode == OPCODE_AWAIT && (ip + length >= size || code[ip + length] != OPCODE_AWAIT_RESUME)) {
				problem("not followed by OPCODE_AWAIT_RESUME.");
			}
			if (opcode == OPCODE_JUMP_TO_DEFAULT_ARGUMENT && p_function->default_arguments.is_empty()) {
				problem("the function has no default-argument entries.");
			}
			ip += length;
		}
	}
	// This also runs after a failed walk; entries beyond the broken instruction are then reported
	// too, as a consequence of the first problem.
	for (int32_t target : p_function->default_arguments) {
		if (!starts.has(target)) {
			problems.push_back(vformat("Default-argument entry %d is not an instruction.", target));
		}
	}
	// The list holds typed locals as well as typed temporaries, so the lower bound is the first
	// slot after the fixed ones and not the first temporary slot.
	for (const Pair<int, Variant::Type> &temporary : p_function->temporaries) {
		if (temporary.first < FIXED_ADDRESSES_MAX || temporary.first >= p_function->stack_size) {
			problems.push_back(vformat("Typed temporary slot %d is outside the frame.", temporary.first));
		}
	}
	// The texts are appended, so a caller can gather the problems of several functions in one
	// vector, while the return value speaks for this function alone.
	if (r_problems) {
		r_problems->append_array(problems);
	}
	return problems.is_empty();
}

String QZScriptByteCodeVerifier::disassemble(const QZScriptFunction *p_function) {
	String text;
	const LocalVector<int32_t> &code = p_function->code;
	const int32_t size = int32_t(code.size());
	for (int32_t ip = 0; ip < size;) {
		const int32_t length = qzscript_instruction_length(&code[ip], size - ip);
		// Malformed code can be printed too: the listing ends with a "?" line at the first
		// instruction that cannot be measured, and types, operators and names out of range print
		// as bare numbers instead of being looked up.
		if (length <= 0 || ip + length > size) {
			text += itos(ip) + " ?" + itos(code[ip]) + "\n";
			break;
		}
		const QZScriptInstructionShape &shape = qzscript_instruction_shapes[code[ip]];
		String line = itos(ip) + " " + String(shape.name + strlen("OPCODE_"));
		int32_t word = ip + 1;
		if (shape.counted_extra >= 0) {
			const int32_t n = code[ip + 1];
			for (int32_t i = 0; i < n; i++) {
				line += " " + address_text(code[ip + 2 + i]);
			}
			word = ip + 2 + n;
		}
		for (const char *kind = shape.operands; *kind; kind++, word++) {
			const int32_t value = code[word];
			switch (*kind) {
				case 'a':
					line += " " + address_text(value);
					break;
				case 't':
					line += " type(" + (value >= 0 && value < Variant::VARIANT_MAX ? Variant::get_type_name(Variant::Type(value)) : itos(value)) + ")";
					break;
				case 'o':
					line += " op(" + (value >= 0 && value < Variant::OP_MAX ? Variant::get_operator_name(Variant::Operator(value)) : itos(value)) + ")";
					break;
				case 'n':
					line += " name(" + (value >= 0 && value < int32_t(p_function->global_names.size()) ? String(p_function->global_names[value]) : itos(value)) + ")";
					break;
				case 'c':
					line += " count(" + itos(value) + ")";
					break;
				case 'p':
					line += " jump(" + itos(value) + ")";
					break;
				case 'l':
					line += " line(" + itos(value) + ")";
					break;
				case 'g':
					line += " global(" + itos(value) + ")";
					break;
				case 'v':
					line += " static(" + itos(value) + ")";
					break;
				case 'x':
					line += " cache(" + itos(value) + ")";
					break;
				// The letter is printed with the index because the tables are numbered separately:
				// K#0 is a keyed setter and k#0 a keyed getter.
				default:
					line += String(" ") + String::chr(*kind) + "#" + itos(value);
					break;
			}
		}
		text += line + "\n";
		ip += length;
	}
	return text;
}
