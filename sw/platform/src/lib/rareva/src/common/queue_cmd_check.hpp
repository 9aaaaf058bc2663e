// The checks a LIF's queue command makes of its fields before anything is
// programmed. Each command lists its checks in a table, in the order it
// makes them; the first that fails answers the command with its status and
// (when it has one) its error line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

// The fields the checks read, copied out of the host's record first.
struct queue_cmd_fields {
    uint32_t type = 0;
    uint32_t index = 0;
    uint32_t ver = 0;
    uint32_t intr_index = 0;
    uint32_t ring_size = 0;
    uint32_t flags = 0;
};

// A field passes when min <= value < end. The check is made only when the
// command's flags hold all of when_flags and none of unless_flags.
//
// The error line is a format with positional arguments: {0} the LIF's
// name, {1} the value, {2} min, {3} end, {4} end - 1 (the largest value
// accepted), {5} the queue type. No line for a null message.
struct queue_cmd_check {
    uint32_t queue_cmd_fields::*field;
    uint32_t min;
    uint32_t end;
    uint8_t status;
    const char *message;
    uint32_t when_flags = 0;
    uint32_t unless_flags = 0;
};

// The status of the first check the command fails; 0 (success in every
// device's status codes) when it passes them all.
uint8_t queue_cmd_validate(std::string_view lif, const queue_cmd_fields &cmd,
                           std::initializer_list<queue_cmd_check> checks);

// A command that names only a queue id: the id below count.
uint8_t queue_id_validate(std::string_view lif, uint32_t qid, uint32_t count, uint8_t status,
                          const char *message);
