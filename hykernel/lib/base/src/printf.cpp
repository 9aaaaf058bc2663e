// The formatter and the bounded and unbounded buffer forms over it.
#include "hykbase/runtime.h"
#include "hykbase/status.h"

namespace {

// Turns a format and its arguments into characters handed one at a time to a callback.
// Printf_WithFunc passes plain text through and gives directives to put_directive, which parses
// flags, width, precision and length into a Directive, fetches the argument and chooses a helper
// to write it. All output goes through Output, whose count becomes the return value. The buffer
// forms use a callback that drops what does not fit, so they still return the full length. The
// va_list travels by reference, so that an argument fetched in a helper stays consumed for the
// next directive.
const char hex2ascii_data[] = "0123456789abcdefghijklmnopqrstuvwxyz";

struct Directive {
  bool alternate = false, plus = false, left = false, zero = false, apostrophe = false;
  int width = 0;
  int precision = -1; // -1: none given
  int length = 0;     // 'h' = 16 bits, 'H' = 8 bits ("hh"), 'l' = 64 bits
};

// Counts every character it hands over.
class Output {
public:
  Output(void (*putc)(int, void *), void *argument) : putc_(putc), argument_(argument) {}
  void put(char c) {
    putc_(static_cast<unsigned char>(c), argument_);
    count_++;
  }
  void put(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) put(s[i]);
  }
  // A zero or negative n writes nothing, so callers pass width minus length without clamping it.
  void pad(char c, int n) {
    for (; n > 0; n--) put(c);
  }
  int count() const { return count_; }

private:
  void (*putc_)(int, void *);
  void *argument_;
  int count_ = 0;
};

// Without digits the result is 0 and p stays put, so "%.s" means precision 0.
int parse_number(const char *&p) {
  int n = 0;
  for (; *p >= '0' && *p <= '9'; p++) n = n * 10 + (*p - '0');
  return n;
}

// Writes the digits of value backwards from end; returns their start.
char *digits(char *end, uint64_t value, unsigned base, bool upper) {
  // The body runs once even for 0, which gives the digit "0".
  do {
    char c = hex2ascii_data[value % base];
    *--end = upper && c >= 'a' ? char(c - 'a' + 'A') : c;
    value /= base;
  } while (value != 0);
  return end;
}

void put_string(Output &out, const Directive &d, const char *s) {
  if (s == nullptr) s = "(null)";
  // With a precision, at most that many bytes are read, so the string need not be terminated.
  size_t n = d.precision >= 0 ? HYKRT(strnlen)(s, d.precision) : HYKRT(strlen)(s);
  int padding = d.width - static_cast<int>(n);
  if (!d.left) out.pad(' ', padding);
  out.put(s, n);
  if (d.left) out.pad(' ', padding);
}

// Sign or prefix, zero padding, precision zeros, the digits, and blanks on
// the left or the right.
void put_number(Output &out, const Directive &d, uint64_t value, unsigned base, bool upper,
                bool negative, bool is_signed, bool prefixed) {
  // The longest case here is a 64-bit value in octal, which takes 22 digits.
  char buffer[24];
  char *end = buffer + sizeof buffer;
  // Zero with an explicit precision of 0 has no digits at all.
  char *start = d.precision == 0 && value == 0 ? end : digits(end, value, base, upper);
  int n = static_cast<int>(end - start);
  int zeros = d.precision > n ? d.precision - n : 0;
  // An octal alternate form makes the first digit a 0.
  if (prefixed && base == 8 && zeros == 0 && (n == 0 || *start != '0')) zeros = 1;
  const char *prefix = negative ? "-" : is_signed && d.plus ? "+" : "";
  // Zero gets no "0x", so a null pointer under %p prints as plain 0.
  if (prefixed && base == 16 && value != 0) prefix = "0x";
  int prefix_length = static_cast<int>(HYKRT(strlen)(prefix));
  int padding = d.width - prefix_length - zeros - n;
  // Zero padding goes between the sign and the digits: "%06d" with -42 has padding 6 - 1 - 0 - 2 =
  // 3 and prints "-00042". Left alignment or an explicit precision turns it off.
  if (d.zero && !d.left && d.precision < 0) {
    zeros += padding > 0 ? padding : 0;
    padding = 0;
  }
  if (!d.left) out.pad(' ', padding);
  out.put(prefix, prefix_length);
  out.pad('0', zeros);
  out.put(start, n);
  if (d.left) out.pad(' ', padding);
}

// Arguments narrower than int are promoted when passed, so they are fetched as unsigned and then
// cut down: "%hhx" with 0x1FF prints ff.
uint64_t unsigned_argument(const Directive &d, va_list &va) {
  switch (d.length) {
  case 'l': return va_arg(va, uint64_t);
  case 'h': return static_cast<uint16_t>(va_arg(va, unsigned));
  case 'H': return static_cast<uint8_t>(va_arg(va, unsigned));
  default: return va_arg(va, unsigned);
  }
}

// The narrowing casts also extend the sign, so "%hhd" with 255 prints -1.
int64_t signed_argument(const Directive &d, va_list &va) {
  switch (d.length) {
  case 'l': return va_arg(va, int64_t);
  case 'h': return static_cast<int16_t>(va_arg(va, int));
  case 'H': return static_cast<int8_t>(va_arg(va, int));
  default: return va_arg(va, int);
  }
}

// %b: the value in the description's base, then the names of its set bits.
void put_bits(Output &out, va_list &va) {
  unsigned value = va_arg(va, unsigned);
  const char *description = va_arg(va, const char *);
  char buffer[24];
  char *end = buffer + sizeof buffer;
  // The first byte of the description is the base as a number, not as a digit character. With base
  // byte 16 followed by byte 1, "A", byte 3, "C", the value 5 prints "5<A,C>".
  char *start = digits(end, value, static_cast<unsigned char>(*description++), false);
  out.put(start, end - start);
  if (value == 0) return;
  bool any = false;
  while (*description != '\0') {
    int bit = static_cast<unsigned char>(*description++);
    // Bits are numbered from 1. The range test keeps the shift between 0 and 31.
    bool set = bit >= 1 && bit <= 32 && (value & (1u << (bit - 1))) != 0;
    if (set) out.put(any ? ',' : '<');
    // A name ends at the first byte not above a blank, which is the next bit number or the
    // terminator. Names of clear bits are walked over too, to reach the next number.
    for (; static_cast<unsigned char>(*description) > ' '; description++) {
      if (set) out.put(*description);
    }
    any = any || set;
  }
  if (any) out.put('>');
}

// %D: width bytes (16 by default) as hex pairs with the separator between.
void put_dump(Output &out, const Directive &d, va_list &va) {
  auto *bytes = va_arg(va, const unsigned char *);
  const char *separator = va_arg(va, const char *);
  // The width counts bytes here, not columns: "%4D" prints four pairs.
  for (int i = 0, n = d.width != 0 ? d.width : 16; i < n; i++) {
    if (i != 0) out.put(separator, HYKRT(strlen)(separator));
    out.put(hex2ascii_data[bytes[i] >> 4]);
    out.put(hex2ascii_data[bytes[i] & 15]);
  }
}

// One directive after its '%'; p moves past it. False when the format ends
// inside it.
bool put_directive(Output &out, const char *&p, va_list &va) {
  Directive d;
  // Flags may come in any order. A leading 0 is taken here, so it never becomes part of the width.
  for (;; p++) {
    if (*p == '#') d.alternate = true;
    else if (*p == '+') d.plus = true;
    else if (*p == '-') d.left = true;
    else if (*p == '0') d.zero = true;
    else if (*p == '\'') d.apostrophe = true;
    else break;
  }
  if (*p == '*') {
    p++;
    d.width = va_arg(va, int);
    if (d.width < 0) {
      d.left = true;
      d.width = -d.width;
    }
  } else {
    d.width = parse_number(p);
  }
  if (*p == '.') {
    p++;
    if (*p == '*') {
      p++;
      d.precision = va_arg(va, int);
      // A negative precision from the argument counts as none given, which the helpers recognise
      // as below 0.
      if (d.precision < 0) d.precision = -1;
    } else {
      d.precision = parse_number(p);
    }
  }
  bool l_given = false;
  for (;; p++) {
    // "hh" turns 'h' into 'H'. Otherwise the last modifier wins.
    if (*p == 'h') d.length = d.length == 'h' ? 'H' : 'h';
    else if (*p == 'l') d.length = 'l', l_given = true;
    else if (*p == 'L' || *p == 'j' || *p == 'z') d.length = 'l';
    else break;
  }
  char conversion = *p;
  // Checked before p advances, so the caller never reads past the terminator.
  if (conversion == '\0') return false;
  p++;
  switch (conversion) {
  case 'c': {
    char c = static_cast<char>(va_arg(va, int));
    if (!d.left) out.pad(' ', d.width - 1);
    out.put(c);
    if (d.left) out.pad(' ', d.width - 1);
    break;
  }
  case 's': put_string(out, d, va_arg(va, const char *)); break;
  case 'd':
  case 'i': {
    int64_t v = signed_argument(d, va);
    // Subtracting as unsigned gives the right magnitude even for the lowest int64_t, whose
    // negation does not fit in int64_t.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    put_number(out, d, magnitude, 10, false, v < 0, true, false);
    break;
  }
  case 'u':
    // "%'us" prints the text of a status code; the 's' belongs to the directive and is skipped.
    // The argument is read as 32 bits whatever the length modifier.
    if (d.apostrophe && *p == 's') {
      p++;
      put_string(out, d, HYK_ReturnStatusToString(va_arg(va, uint32_t)));
      break;
    }
    put_number(out, d, unsigned_argument(d, va), 10, false, false, false, false);
    break;
  case 'o': put_number(out, d, unsigned_argument(d, va), 8, false, false, false, d.alternate); break;
  case 'x':
  case 'X':
    put_number(out, d, unsigned_argument(d, va), 16, conversion == 'X', false, false, d.alternate);
    break;
  case 'p': {
    auto v = reinterpret_cast<uintptr_t>(va_arg(va, void *));
    put_number(out, d, v, 16, false, false, false, true);
    break;
  }
  case 'b': put_bits(out, va); break;
  case 'D': put_dump(out, d, va); break;
  default:
    // An unknown conversion is echoed without its flags and numbers, and takes no argument of its
    // own.
    out.put('%');
    if (l_given) out.put('l');
    out.put(conversion);
    break;
  }
  return true;
}

struct PrintBuffer {
  char *next;
  size_t remaining;
};

// Keeps one byte for the terminator.
void vsnprintfPutChar(int c, void *argument) {
  auto *sink = static_cast<PrintBuffer *>(argument);
  // With size 4 three characters are stored and the rest dropped; with size 0 or 1 none are
  // stored.
  if (sink->remaining > 1) {
    *sink->next++ = static_cast<char>(c);
    sink->remaining--;
  }
}

constexpr size_t kLargestSize = 0x80000000u;

} // namespace

extern "C" int Printf_WithFunc(const char *format, void (*putc)(int, void *), void *argument,
                               va_list va) {
  Output out(putc, argument);
  const char *p = format != nullptr ? format : "(fmt null)";
  va_list args;
  // Besides leaving the caller's list alone, the copy is a true va_list object. Where va_list is
  // an array type, the parameter is only a pointer and could not bind to the helpers' va_list
  // reference.
  va_copy(args, va);
  while (*p != '\0') {
    if (*p != '%') {
      out.put(*p++);
      continue;
    }
    p++;
    if (*p == '%') {
      out.put(*p++);
      continue;
    }
    if (!put_directive(out, p, args)) break;
  }
  va_end(args);
  return out.count();
}

extern "C" int HYKRT(vsnprintf)(char *buf, size_t size, const char *format, va_list va) {
  // A larger size counts as 0: the buffer is not touched, but the length is still returned.
  if (size > kLargestSize) size = 0;
  PrintBuffer sink{buf, size};
  int length = Printf_WithFunc(format, vsnprintfPutChar, &sink, va);
  if (size > 0) *sink.next = '\0';
  return length;
}

extern "C" int HYKRT(snprintf)(char *buf, size_t size, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int length = HYKRT(vsnprintf)(buf, size, format, va);
  va_end(va);
  return length;
}

extern "C" int HYKRT(sprintf)(char *buf, const char *format, ...) {
  va_list va;
  va_start(va, format);
  // Passes the largest size that vsnprintf accepts, so the caller must provide room for the whole
  // result.
  int length = HYKRT(vsnprintf)(buf, kLargestSize, format, va);
  va_end(va);
  return length;
}
