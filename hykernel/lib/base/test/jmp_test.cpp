// An exception frame rewritten from a jump buffer resumes the saved
// context (the hosted stand-in of the return from an exception).
#include <gtest/gtest.h>

#include "hykbase/jmp.h"

namespace {

#if defined(__x86_64__)
__attribute__((noinline)) void resume_through_frame(const HYKJmp_Buf *buffer, int value) {
  HYKFullExcFrame frame = {};
  HYKJmp_LongjmpExcFrame(&frame, buffer, value);
  HYKJmp_ResumeExcFrame(&frame);
}

TEST(Jumps, ARewrittenFrameResumesTheSetjmp) {
  static const struct {
    int value, returned;
  } cases[] = {{7, 7}, {0, 1}, {-3, -3}};
  for (const auto &c : cases) {
    HYKJmp_Buf buffer;
    volatile int passes = 0;
    int result = HYKJmp_Setjmp(&buffer);
    passes = passes + 1;
    if (result == 0) resume_through_frame(&buffer, c.value);
    EXPECT_EQ(c.returned, result);
    EXPECT_EQ(2, passes);
  }
}
#endif

} // namespace
