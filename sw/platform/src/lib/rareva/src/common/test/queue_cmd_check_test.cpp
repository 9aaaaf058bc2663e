// The queue commands' validator: a table of checks made in order, each
// gated by the command's flags, the first failure answering with its
// status and its line.
#include <gtest/gtest.h>

#include "common/queue_cmd_check.hpp"
#include "common/test/syslog_capture.hpp"

namespace devemu_test {
namespace {

constexpr uint32_t F_IRQ = 1, F_EQ = 2;

// Each row gives a field, its lowest value, an exclusive upper bound, the status and the log line,
// then flags that must all be set and flags that must be clear for the row to apply. In the text
// {3} is the bound and {4} the bound less one: ring 17 logs as outside 2..16. The flags row has
// the empty range 0 to 0, so it fails whenever both flags are set.
uint8_t
validate (const queue_cmd_fields &f)
{
    return queue_cmd_validate(
        "lif9", f,
        {{&queue_cmd_fields::index, 0, 4, 5, "{0}: qid {1} of type {5} not below {3}"},
         {&queue_cmd_fields::intr_index, 0, 8, 6, "{0}: intr {1} above {4}", F_IRQ, F_EQ},
         {&queue_cmd_fields::flags, 0, 0, 7, "{0}: EQ and IRQ together", F_EQ | F_IRQ},
         {&queue_cmd_fields::ring_size, 2, 17, 8, "{0}: ring {1} outside {2}..{4}"},
         {&queue_cmd_fields::type, 3, 4, 9, nullptr}});
}

// Table order decides between several failures: index 4 with ring size 1 answers 5, not 8. With
// both flags set the interrupt row is skipped, so 99 passes it and the answer is 7.
TEST(QueueCmdCheck, TheFirstFailedCheckAnswersWithItsStatusAndLine)
{
    syslog_capture log;
    const queue_cmd_fields good = {.type = 3, .index = 3, .intr_index = 7, .ring_size = 16,
                                   .flags = F_IRQ};
    struct {
        const char *what;
        queue_cmd_fields f;
        uint8_t status;
        const char *line;    // null: none
    } const cases[] = {
        {"all pass", good, 0, nullptr},
        {"qid at the bound", {.type = 3, .index = 4, .ring_size = 8}, 5,
         "lif9: qid 4 of type 3 not below 4"},
        {"qid first of two failures", {.type = 0, .index = 4, .ring_size = 1}, 5,
         "lif9: qid 4 of type 0 not below 4"},
        {"intr with IRQ", {.type = 3, .intr_index = 8, .ring_size = 8, .flags = F_IRQ}, 6,
         "lif9: intr 8 above 7"},
        {"intr without IRQ is not looked at", {.type = 3, .intr_index = 99, .ring_size = 8}, 0,
         nullptr},
        {"both flags", {.type = 3, .intr_index = 99, .ring_size = 8, .flags = F_IRQ | F_EQ}, 7,
         "lif9: EQ and IRQ together"},
        {"ring below", {.type = 3, .ring_size = 1}, 8, "lif9: ring 1 outside 2..16"},
        {"ring above", {.type = 3, .ring_size = 17}, 8, "lif9: ring 17 outside 2..16"},
        {"no line", {.type = 4, .ring_size = 2}, 9, nullptr},
    };
    for (const auto &c : cases) {
        log.clear();
        EXPECT_EQ(validate(c.f), c.status) << c.what;
        if (c.line != nullptr) {
            EXPECT_EQ(log.count(c.line), 1u) << c.what;
        }
        // The count above matches only the expected line; the total shows that no later check
        // logged as well.
        EXPECT_EQ(log.lines().size(), c.line != nullptr ? 1u : 0u) << c.what;
    }
}

// Valid ids run from 0 to the count less one: of 3 queues, 2 passes and 3 fails. A count of 0
// refuses even id 0, and a null line refuses without logging.
TEST(QueueCmdCheck, AQueueIdAloneIsCheckedAgainstItsCount)
{
    syslog_capture log;
    EXPECT_EQ(queue_id_validate("lif9", 2, 3, 5, "{0}: bad qid {1}"), 0);
    EXPECT_EQ(queue_id_validate("lif9", 3, 3, 5, "{0}: bad qid {1}"), 5);
    EXPECT_EQ(log.count("lif9: bad qid 3"), 1u);
    EXPECT_EQ(queue_id_validate("lif9", 0, 0, 5, nullptr), 5) << "a type without queues";
}

}    // namespace
}    // namespace devemu_test
