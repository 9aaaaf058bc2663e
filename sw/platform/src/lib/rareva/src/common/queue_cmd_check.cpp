/*
 * Runs a command's field checks in table order and stops at the first failure, whose status
 * becomes the answer.
 */
#include "common/queue_cmd_check.hpp"

#include "rareva/logger.hpp"

uint8_t
queue_cmd_validate (std::string_view lif, const queue_cmd_fields &cmd,
                    std::initializer_list<queue_cmd_check> checks)
{
    for (const queue_cmd_check &c : checks) {
        // With when_flags 0x3, a command holding only 0x1 skips this check.
        if ((cmd.flags & c.when_flags) != c.when_flags || (cmd.flags & c.unless_flags) != 0) {
            continue;
        }
        const uint32_t value = cmd.*c.field;
        if (value >= c.min && value < c.end) {
            continue;
        }
        if (c.message != nullptr) {
            NIC_LOG_ERR(fmt::runtime(c.message), lif, value, c.min, c.end, c.end - 1, cmd.type);
        }
        return c.status;
    }
    return 0;
}

uint8_t
queue_id_validate (std::string_view lif, uint32_t qid, uint32_t count, uint8_t status,
                   const char *message)
{
    // A count of 0 refuses every id, since no value is below it.
    return queue_cmd_validate(lif, {.index = qid},
                              {{&queue_cmd_fields::index, 0, count, status, message}});
}
