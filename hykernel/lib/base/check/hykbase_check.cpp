// The check tables of the hypervisor base library. Built hosted and
// freestanding, so it uses nothing but the library itself.
#include "check.hpp"

#include "hykbase/fatal.h"
#include "hykbase/helpers.h"
#include "hykbase/jmp.h"
#include "hykbase/runtime.h"
#include "hykbase/sha256.h"
#include "hykbase/status.h"

namespace {

// Counts failed expectations, not failed check functions; one bad table row can add two.
int failures = 0;

// Formats with the library's own vsnprintf, so the report depends on code that is itself under
// check. The attribute lets the compiler match arguments to the format.
void out(const char *format, ...) __attribute__((format(printf, 1, 2)));
void out(const char *format, ...) {
  char line[512];
  va_list va;
  va_start(va, format);
  int n = HYKRT(vsnprintf)(line, sizeof line, format, va);
  va_end(va);
  // vsnprintf returns the length the full text needs, even when it was cut. At 512 or more only
  // the 511 characters that fit are written, and the terminator is never sent.
  check_write(line, n < static_cast<int>(sizeof line) ? n : sizeof line - 1);
}

// A null got is a failure of its own and never reaches strcmp; the library's %s prints it as
// (null).
void expect_text(const char *what, const char *got, const char *want) {
  if (got == nullptr || HYKRT(strcmp)(got, want) != 0) {
    failures++;
    out("FAIL %s: \"%s\", expected \"%s\"\n", what, got, want);
  }
}

// Signed values are converted to 64 bits unsigned, so a call returning -1 has to be compared with
// static_cast<uint64_t>(-1). Truth values arrive as 0 or 1.
void expect_number(const char *what, uint64_t got, uint64_t want) {
  if (got != want) {
    failures++;
    out("FAIL %s: 0x%lx, expected 0x%lx\n", what, got, want);
  }
}

// The fatal hook of the checks: keeps the message and jumps back to the
// check that expected the stop.
HYKJmp_Buf fatal_return;
// Keeps at most 255 characters, so a text that stops_with looks for must occur within that much of
// the message.
char fatal_message[256];
void catch_fatal(const char *message) {
  HYKRT(strlcpy)(fatal_message, message, sizeof fatal_message);
  // Leaves the failing call without returning to it, and makes the setjmp in stops_with return a
  // second time, with 1. The message is copied first because the frames below are abandoned by the
  // jump.
  HYKJmp_Longjmp(&fatal_return, 1);
}

// Runs call; true when it stopped through the fatal hook with a message
// containing want.
bool stops_with(void (*call)(), const char *want) {
  // Emptied so that the message of an earlier stop cannot satisfy this search.
  fatal_message[0] = '\0';
  hykbase_set_fatal(catch_fatal);
  // Returns 0 at first, and call runs; after catch_fatal's jump it returns nonzero, and call is
  // skipped. A call that simply returns leaves stopped false.
  bool stopped = HYKJmp_Setjmp(&fatal_return) != 0;
  if (!stopped) call();
  // Reached on both paths, so catch_fatal never stays installed with a fatal_return whose frame is
  // gone.
  hykbase_set_fatal(nullptr);
  return stopped && simple_strstr(fatal_message, want) != nullptr;
}

// Row 0 is status 0 and row r is 0xBAD0000 + r, so row 32 prints as 0xbad0020.
void print_status_texts() {
  for (uint32_t row = 0; row < HYK_STATUS_TEXTS; row++) {
    out("0x%07x %s\n", row == 0 ? 0 : 0xBAD0000 + row, returnStatusStrs[row]);
  }
}

void check_status_texts() {
  // Probes the edges of the lookup. 0xBAD0169 is row 361, 0xBAD016A the last row with a text, 362,
  // and 0xBAD016B is already unknown. Small plain numbers reach the same rows, hence 362 and 363.
  // 0xBAD0000 is unknown because row 0 belongs to status 0, and 0x2BACFFFF lies one below the
  // first opaque status.
  static const struct {
    uint32_t status;
    const char *text;
  } cases[] = {
      {0, "Success"},
      {1, "Failure"},
      {0xBAD0020, "Not supported"},
      {0xBAD0169, "Invalid error code"},
      {0xBAD016A, "Generic service console error"},
      {0xBAD016B, "Unknown status"},
      {0xBAD0000, "Unknown status"},
      {362, "Generic service console error"},
      {363, "Unknown status"},
      {0x2BACFFFF, "Unknown status"},
      {0x2BAD0000, "Opaque service console status"},
      {0x2BAD0005, "Opaque service console status"},
      {HYK_ELF_CORRUPT, "ELF file is corrupt."},
  };
  for (const auto &c : cases) {
    char what[32];
    // The label carries the status, so a failure line tells which case it came from.
    HYKRT(snprintf)(what, sizeof what, "status 0x%x", c.status);
    expect_text(what, HYK_ReturnStatusToString(c.status), c.text);
  }
  // Ties names to numbers: HYK_NOT_SUPPORTED at row 32 must equal 0xBAD0020. A constant inserted
  // or dropped in the middle of the list would shift the later ones and show here.
  static const struct {
    uint32_t code, row;
  } names[] = {
      {HYK_BAD_PARAM, 7},    {HYK_NO_MEMORY, 20},          {HYK_NOT_SUPPORTED, 32},
      {HYK_TIMEOUT, 33},     {HYK_NO_CONNECT, 64},         {HYK_MAPFAULT_RETRY, 135},
      {HYK_QSY_MODULE_NOT_FOUND, 234}, {HYK_ELF_UNKNOWN_RELOCATIONS, 296},
      {HYK_PERM_DEV_LOSS, 306}, {HYK_LAST_ERR, 361},
  };
  for (const auto &n : names) expect_number("code of row", n.code, 0xBAD0000 + n.row);

  // The texts that callers and logs are known by, to the letter.
  static const struct {
    uint32_t code;
    const char *text;
  } known[] = {
      {HYK_OK, "Success"},
      {HYK_FAILURE, "Failure"},
      {HYK_WOULD_BLOCK, "Would block"},
      {HYK_NOT_FOUND, "Not found"},
      {HYK_BUSY, "Busy"},
      {HYK_EXISTS, "Already exists"},
      {HYK_LIMIT_EXCEEDED, "Limit exceeded"},
      {HYK_BAD_PARAM, "Bad parameter"},
      {HYK_IO_ERROR, "I/O error"},
      {HYK_NO_MEMORY, "Out of memory"},
      {HYK_NO_RESOURCES, "Out of resources"},
      {HYK_NOT_SUPPORTED, "Not supported"},
      {HYK_TIMEOUT, "Timeout"},
      {HYK_NOT_INITIALIZED, "Not initialized"},
      {HYK_NOT_READY, "Not ready"},
      {HYK_CHECKSUM_MISMATCH, "Checksum mismatch"},
      {HYK_NOT_IMPLEMENTED, "Not implemented"},
      {HYK_NO_PERMISSION, "Operation not permitted"},
      {HYK_NOT_EXEC, "Not in executable format"},
      {HYK_STRESS_INDUCED_ERROR, "Error induced when stress options are enabled"},
      {HYK_INVALID_MODULE, "Invalid module"},
      {HYK_NOT_MAPPED, "Address is not mapped in address space"},
      {HYK_MODULE_NOT_FOUND, "Module not found"},
      {HYK_BAD_TAR_IMAGE, "Boot image is corrupted"},
      {HYK_ELF_CORRUPT, "ELF file is corrupt."},
      {HYK_UNRESOLVED_SYMBOL, "Unresolved symbol"},
      {HYK_MAPPING_FAILED, "Mapping operation failed"},
      {HYK_ELF_UNKNOWN_RELOCATIONS, "ELF file contains invalid relocation types"},
      {HYK_LAST_ERR, "Invalid error code"},
  };
  for (const auto &k : known) expect_text("known text", HYK_ReturnStatusToString(k.code), k.text);

  // The others' style: a capital (or digit) first and no final period.
  for (uint32_t row = 0; row < HYK_STATUS_TEXTS; row++) {
    const char *text = returnStatusStrs[row];
    size_t n = HYKRT(strlen)(text);
    // n > 0 is tested first, so an empty text is never indexed at n - 1. The one text allowed to
    // end in a period is that of HYK_ELF_CORRUPT, exempted by its row.
    bool styled = n > 0 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9')) &&
                  (text[n - 1] != '.' || row == HYK_ELF_CORRUPT - 0xBAD0000);
    // The wanted string is a description that no styled text equals; the call serves to count the
    // failure and print the offending text.
    if (!styled) expect_text("text style", text, "a capital first, no final period");
  }
}

// Lets each table row be a captureless lambda with its own argument types, which a single variadic
// call in the loop could not express.
typedef int (*FormatCall)(char *buffer, size_t size);

void check_formatter() {
  // %6D prints the first six bytes, 6 * 2 digits and 5 colons making 17 characters; %D without a
  // width prints all sixteen.
  static const unsigned char bytes[16] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff, 6,  7,
                                          8,    9,    10,   11,   12,   13,   14, 15};
  // text is what lands in the buffer, length what the call returns: at size 1 only the terminator
  // fits, yet 12345 still counts 5. For %b the first byte of the string is the number base, \020
  // being 16, and the later control bytes are bit numbers counted from 1, so 3 names ONE and TWO.
  // %hhd keeps the low byte of 0x1FF, which is -1; a width of -5 means left-justified in 5; an
  // unknown conversion is echoed, and a lone % at the end is dropped.
  static const struct {
    const char *what;
    size_t size;
    FormatCall call;
    const char *text;
    int length;
  } cases[] = {
      {"size 1", 1, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%d", 12345); }, "", 5},
      {"%b", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%b", 3, "\020\001ONE\002TWO"); },
       "3<ONE,TWO>", 10},
      {"%b of 0", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%b", 0, "\010\001ONE"); },
       "0", 1},
      {"%6D", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%6D", bytes, ":"); },
       "00:01:7f:80:ab:ff", 17},
      {"%D", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%D", bytes, ""); },
       "00017f80abff060708090a0b0c0d0e0f", 32},
      {"%p", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%p", (void *)0x1000); },
       "0x1000", 6},
      {"%#X", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%#X", 255); }, "0xFF", 4},
      {"%y", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "<%-5y>"); }, "<%y>", 4},
      {"%ly", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%ly"); }, "%ly", 3},
      {"%'us", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%'us!", 0xBAD0004u); },
       "Busy!", 5},
      {"(null)", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%s", (char *)nullptr); },
       "(null)", 6},
      {"(fmt null)", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, nullptr); },
       "(fmt null)", 10},
      {"%hhd", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%hhd", 0x1FF); }, "-1", 2},
      {"%*d", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%*d|", -5, 42); },
       "42   |", 6},
      {"%lx", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%lx", 0xfedcba9876543210ul); },
       "fedcba9876543210", 16},
      {"%ld", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "%ld", (long)-0x7fffffffffffffff - 1); },
       "-9223372036854775808", 20},
      {"ends in %", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "ab%"); }, "ab", 2},
      {"%%", 64, [](char *b, size_t s) { return HYKRT(snprintf)(b, s, "100%%"); }, "100%", 4},
  };
  for (const auto &c : cases) {
    char buffer[64];
    // With no zero bytes in the buffer beforehand, a terminator the formatter fails to write shows
    // up as a mismatch.
    HYKRT(memset)(buffer, 'Z', sizeof buffer);
    int length = c.call(buffer, c.size);
    expect_text(c.what, buffer, c.text);
    expect_number(c.what, length, c.length);
  }
  // A size above 0x80000000 writes nothing, not even the terminator.
  char untouched[8] = "keep";
  // The return value still counts the 11 characters of the argument although none is stored.
  expect_number("size 0x80000001",
                HYKRT(snprintf)(untouched, 0x80000001u, "%s", "overwritten"), 11);
  expect_text("size 0x80000001", untouched, "keep");
}

void check_parser() {
  // end is 0 where the text is refused as a whole: a number running into a letter, as in 12x or
  // 0x1g, gives value 0, while a space ends it normally. Overflow clamps but still consumes the
  // digits: signed to the nearest limit, unsigned to all ones. An unsigned -1 wraps to all ones.
  // Base 0 reads 077 as octal, 7 * 8 + 7 = 63.
  static const struct {
    const char *text;
    int base;
    bool is_signed;
    uint64_t value;
    int end; // offset of *end
  } cases[] = {
      {"0x1g", 0, false, 0, 0},
      {"0x1 ", 0, false, 1, 3},
      {"077", 0, false, 63, 3},
      {" \t-1", 10, false, 0xFFFFFFFFFFFFFFFFull, 4},
      {"-9223372036854775809", 10, true, 0x8000000000000000ull, 20},
      {"9223372036854775808", 10, true, 0x7fffffffffffffffull, 19},
      {"99999999999999999999 ", 10, false, 0xFFFFFFFFFFFFFFFFull, 20},
      {"12x", 10, false, 0, 0},
      {"ff", 16, false, 255, 2},
      {"0XfF", 16, false, 255, 4},
      {"", 10, false, 0, 0},
      {"-", 10, false, 0, 0},
      {"z", 36, false, 35, 1},
  };
  for (const auto &c : cases) {
    const char *end = nullptr;
    // The cast keeps the bit pattern, so a negative result is listed in the table as its unsigned
    // equal.
    uint64_t value = c.is_signed ? static_cast<uint64_t>(simple_strtol(c.text, &end, c.base))
                                 : simple_strtoul(c.text, &end, c.base);
    expect_number(c.text, value, c.value);
    expect_number(c.text, end - c.text, c.end);
  }
  const char *end = nullptr;
  // 12345 exceeds the upper bound of 100 and comes back as the bound.
  expect_number("bound 100", strtoul_limit("12345", &end, 10, 0, 100, false), 100);
  expect_number("bound 100 end", end - "12345", 5);
  // 9 is no octal digit; with true as the last argument the number ends there and keeps 1 * 8 + 2
  // = 10.
  expect_number("stop at bad digit", strtoul_limit("129", &end, 8, 0, ~0ull, true), 10);
  expect_number("strncasecmp", HYKRT(strncasecmp)("ABC", "abd", 3) < 0, 1);

  // Forty digits are more than one conversion takes: %lu stops after 31 characters, which %n
  // reports. %n itself does not count as a conversion, so the result is 1. The value is not
  // compared.
  char forty[41];
  HYKRT(memset)(forty, '1', 40);
  forty[40] = '\0';
  uint64_t value = 0;
  int consumed = 0;
  expect_number("sscanf 40 digits", HYKRT(sscanf)(forty, "%lu%n", &value, &consumed), 1);
  expect_number("sscanf 40 digits read", consumed, 31);
  char word[8], rest[8];
  unsigned hex = 0;
  short small = 0;
  // The input ends before %hd, so only three conversions succeed and small is never looked at. The
  // width of 7 leaves room for the terminator in the 8-byte buffers.
  expect_number("sscanf mixed",
                HYKRT(sscanf)("  key7 = 0x1F;rest", "%7s = %x;%7[a-z] %hd", word, &hex, rest, &small), 3);
  expect_text("sscanf %7s", word, "key7");
  expect_number("sscanf %x", hex, 0x1F);
  expect_text("sscanf %[", rest, "rest");
  // Input that runs out before the first conversion gives -1, not 0.
  expect_number("sscanf empty input", HYKRT(sscanf)("   ", "%d", &consumed), static_cast<uint64_t>(-1));
}

void digest_text(const uint8_t digest[32], char text[65]) {
  // Each call writes two digits and a terminator, which the next call overwrites. The last one
  // lands at index 64, hence the 65 bytes of text.
  for (int i = 0; i < 32; i++) HYKRT(snprintf)(text + 2 * i, 3, "%02x", digest[i]);
}

// Hashes data in steps of piece bytes, which must not be 0 or the loop would not advance. With len
// 0 no update is made at all.
void sha256_of(const uint8_t *data, size_t len, size_t piece, char text[65]) {
  TpmShaContext ctx;
  HYKRT(SHA256_Init)(&ctx);
  for (size_t at = 0; at < len; at += piece) {
    // The last step may be short: 112 bytes in pieces of 65 go in as 65 and 47.
    HYKRT(SHA256_Update)(&ctx, data + at, len - at < piece ? len - at : piece);
  }
  uint8_t digest[32];
  HYKRT(SHA256_Final)(digest, &ctx);
  digest_text(digest, text);
  // Finalizing must wipe the whole context; it is compared byte for byte with a zeroed one.
  static const TpmShaContext zero = {};
  expect_number("context cleared", HYKRT(memcmp)(&ctx, &zero, sizeof ctx), 0);
}

uint8_t message[1000000];

void check_sha256() {
  // The lengths 55 and 56 lie on either side of a padding edge: a marker byte and an 8-byte length
  // must follow the data in a 64-byte block, so 55 + 9 fills one block exactly and 56 needs a
  // second.
  static const struct {
    const char *text; // null: the generated bytes of message
    size_t length;
    const char *digest;
  } cases[] = {
      {"abc", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 56,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       112, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {nullptr, 55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {nullptr, 56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {nullptr, 64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
  };
  // Must run before the memset below, which reuses the same array. The bytes wrap at 256: index 36
  // holds 255 and index 37 holds 6.
  for (size_t i = 0; i < 64; i++) message[i] = static_cast<uint8_t>(i * 7 + 3);
  for (const auto &c : cases) {
    const auto *data = c.text != nullptr ? reinterpret_cast<const uint8_t *>(c.text) : message;
    // One byte at a time, then just under, at and just over the 64-byte block; 1000 exceeds every
    // length in the table, so the data goes in with one update.
    static const size_t pieces[] = {1, 63, 64, 65, 1000};
    for (size_t piece : pieces) {
      char text[65];
      sha256_of(data, c.length, piece, text);
      expect_text("SHA-256", text, c.digest);
    }
  }
  HYKRT(memset)(message, 'a', sizeof message);
  char text[65];
  // 4101 is 64 * 64 + 5, so successive updates begin at shifting places within a block.
  sha256_of(message, sizeof message, 4096 + 5, text);
  expect_text("SHA-256 of a million a", text,
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  static const uint8_t digest[32] = {0xab, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 0xef};
  // Static, like digest, so that the captureless lambda below can use it.
  static char hash_text[96];
  // 32 bytes take 64 digits and 31 separators, 95 characters, and the terminator makes 96: an
  // exact fit. One byte less must stop through the fatal hook, not truncate.
  HKB_HashToTextBuffer(digest, 32, hash_text, 96);
  expect_number("digest text length", HYKRT(strlen)(hash_text), 95);
  expect_text("digest text ends", hash_text + 90, "1e ef");
  expect_number("digest text 95 stops",
                stops_with([] { HKB_HashToTextBuffer(digest, 32, hash_text, 95); }, "Buffer too small"),
                true);
  // Old content makes sure that the empty result was really written.
  HYKRT(strlcpy)(hash_text, "stale", sizeof hash_text);
  HKB_HashToTextBuffer(digest, 0, hash_text, sizeof hash_text);
  expect_text("empty digest text", hash_text, "");
  // A SHA-256 digest has 32 bytes, so a buffer of 31 has to be refused with a fatal stop.
  expect_number("finalize into 31 bytes stops", stops_with([] {
                  TpmShaContext ctx;
                  uint8_t out[31];
                  Tpm2InitSha256Context(&ctx);
                  Tpm2FinalizeSha256(&ctx, out, sizeof out);
                }, "VERIFY"), true);
}

uint64_t counter_value;
// Stands in for the counter while installed, making the seeds below predictable.
uint64_t fixed_counter() { return counter_value; }

// Built from comparisons because a 64-bit difference would not fit the int result.
int compare_u64(const void *a, const void *b) {
  uint64_t x = *static_cast<const uint64_t *>(a), y = *static_cast<const uint64_t *>(b);
  return x < y ? -1 : x > y;
}

uint64_t keys[10000];

void check_helpers() {
  expect_number("Random_Simple(1)", Random_Simple(1), 16807);
  // 16807 squared is 282475249, still below 2^31 - 1, so no reduction takes part in this value.
  expect_number("Util_FastRand(16807)", Util_FastRand(16807), 282475249);
  hykbase_set_counter(fixed_counter);
  // With the top bits masked off, 0x80000000 is 0, and 0x7FFFFFFF is 0 modulo 2^31 - 1. A
  // multiplying generator would stay at 0 for good, so 1 is expected in their place.
  static const uint64_t replaced[] = {0, 0x7FFFFFFF, 0x80000000};
  for (uint64_t value : replaced) {
    counter_value = value;
    expect_number("Util_RandSeed", Util_RandSeed(), 1);
  }
  // Only the low 31 bits survive, which leaves 5.
  counter_value = 0x100000005ull;
  expect_number("Util_RandSeed masks", Util_RandSeed(), 5);
  // Takes fixed_counter out again, so that nothing later runs on the frozen value.
  hykbase_set_counter(nullptr);

  uint64_t states[2] = {42, 42};
  // The first output depends on the state alone; the increments, from the
  // addresses, part the streams after that.
  expect_number("streams by address", Random_Fast(&states[0]) == Random_Fast(&states[1]), 1);
  // Two different streams may agree on a single output, so one difference within four draws is
  // enough.
  bool parted = false;
  for (int i = 0; i < 4; i++) parted = parted || Random_Fast(&states[0]) != Random_Fast(&states[1]);
  expect_number("streams by address", parted, 1);
  RandomFastStream stream;
  Random_FastStreamSeed(&stream, 42, 54);
  static const uint32_t reference[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                       0x83d2f293, 0xbfa4784b, 0xcbed606e};
  for (uint32_t want : reference) expect_number("PCG reference stream", Random_FastStream(&stream), want);
  // Seeding again restarts the stream; the 64-bit draw is then the first two reference values
  // joined, the first in the high half.
  Random_FastStreamSeed(&stream, 42, 54);
  expect_number("Random_FastStream64", Random_FastStream64(&stream), 0xa15c02b77b47f409ull);

  uint64_t scratch = 0, one = 7;
  // An element size of 0 must be refused with -1. The last argument is caller-supplied scratch
  // space, here one element wide.
  expect_number("heapsort size 0", heapsort(keys, 10, 0, compare_u64, &scratch),
                static_cast<uint64_t>(-1));
  expect_number("heapsort one element", heapsort(&one, 1, sizeof one, compare_u64, &scratch), 0);
  // Checks two things at once: the sum is 7 when the element kept its value and scratch stayed 0.
  expect_number("heapsort one element untouched", one + scratch, 7);
  uint64_t sum = 0, state = 1;
  // The sum may wrap, which does no harm since both sums wrap alike. It is needed besides the
  // order check, because an array with keys lost or duplicated could still be in order.
  for (auto &key : keys) sum += key = Random_Fast64(&state);
  heapsort(keys, 10000, sizeof keys[0], compare_u64, &scratch);
  uint64_t sorted_sum = 0, out_of_order = 0;
  for (int i = 0; i < 10000; i++) {
    sorted_sum += keys[i];
    out_of_order += i > 0 && keys[i - 1] > keys[i];
  }
  expect_number("heapsort order", out_of_order, 0);
  expect_number("heapsort keeps the keys", sorted_sum, sum);

  static const UUID uuid = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                             0xbb, 0xcc, 0xdd, 0xee, 0xff}};
  UUID copy = uuid;
  expect_number("UUID_Equal", UUID_Equal(&uuid, &copy), 1);
  // Flipping one bit of the last byte shows that the comparison reaches all 16.
  copy.bytes[15] ^= 1;
  expect_number("UUID_Equal differs", UUID_Equal(&uuid, &copy), 0);
  static char text[48];
  // 32 digits and 15 separators make 47 characters, and the terminator fills the 48th byte. The
  // middle separator is a dash.
  expect_number("UUID text length", UUID_ConvertToTextBuf(&uuid, text, 48), 47);
  expect_text("UUID text", text, "00 11 22 33 44 55 66 77-88 99 aa bb cc dd ee ff");
  expect_number("UUID into 47 stops",
                stops_with([] { UUID_ConvertToTextBuf(&uuid, text, 47); }, "Buffer too small"), true);
}

// Overwrites the callee-saved registers, then jumps back.
__attribute__((noinline)) void clobber_and_jump(HYKJmp_Buf *buffer) {
#if defined(__aarch64__)
  // The clobber list makes the compiler save these registers on entry, but the restoring code at
  // the end never runs because the jump does not return. Only the jump itself can bring the
  // caller's values back.
  __asm__ volatile("mov x19, #1\n mov x20, #2\n mov x21, #3\n mov x22, #4\n mov x23, #5\n"
                   "mov x24, #6\n mov x25, #7\n mov x26, #8\n mov x27, #9\n mov x28, #10"
                   ::: "x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28");
#elif defined(__x86_64__)
  // The same for the callee-saved registers of x86-64, leaving out the frame pointer.
  __asm__ volatile("mov $1, %%rbx\n mov $2, %%r12\n mov $3, %%r13\n mov $4, %%r14\n mov $5, %%r15"
                   ::: "rbx", "r12", "r13", "r14", "r15");
#endif
  // Asks for 0, which the setjmp side must see as 1; a 0 there would look like the first return
  // and clobber again.
  HYKJmp_Longjmp(buffer, 0);
}

// Yields large, scattered values, unlike the small constants that clobber_and_jump loads, so a
// register left unrestored changes the result.
__attribute__((noinline)) uint64_t mix(uint64_t x) { return x * 0x9E3779B97F4A7C15ull + 1; }

void check_jumps() {
  // Values live across the jump, in callee-saved registers where the
  // compiler keeps them.
  uint64_t a = mix(1), b = mix(2), c = mix(3), d = mix(4), e = mix(5), f = mix(6);
  // The differing shifts make swapped values show up as well as lost ones. None of a to f may be
  // assigned between the setjmp and the jump, or its value afterwards would be indeterminate.
  uint64_t want = a ^ (b << 1) ^ (c << 2) ^ (d << 3) ^ (e << 4) ^ (f << 5);
  HYKJmp_Buf buffer;
  int result = HYKJmp_Setjmp(&buffer);
  if (result == 0) clobber_and_jump(&buffer);
  expect_number("longjmp with 0 returns 1", result, 1);
  expect_number("callee-saved values kept",
                a ^ (b << 1) ^ (c << 2) ^ (d << 3) ^ (e << 4) ^ (f << 5), want);
  // want could itself have been damaged by the jump, so two of the values are also compared with
  // freshly computed ones.
  expect_number("callee-saved values kept", mix(1) == a && mix(6) == f, 1);

  HYKFullExcFrame frame = {};
  // Fills in an exception frame and returns here instead of jumping. The value 0 again becomes 1,
  // in x0, and the pc comes from the last word of the buffer.
  HYKJmp_LongjmpExcFrame(&frame, &buffer, 0);
  expect_number("frame x0", frame.regs.x[0], 1);
  expect_number("frame pc", frame.regs.pc, buffer.regs[HYKJMP_BUF_WORDS - 1]);
}

} // namespace

// A failed check does not stop the later ones. failures is not reset here, so a second call would
// add to the first count.
int hykbase_check_run() {
  print_status_texts();
  check_status_texts();
  check_formatter();
  check_parser();
  check_sha256();
  check_helpers();
  check_jumps();
  if (failures == 0) {
    out("hykbase_check: all checks passed\n");
  } else {
    out("hykbase_check: %d failures\n", failures);
  }
  return failures;
}
