/*
 * Copies values between a protobuf message and a raw table record, driven by a list of field
 * descriptions. The message side is found by name through reflection, the record side by offset
 * and size. Writing a record stops at the first value that does not fit, while filling a message
 * skips names it lacks and reports nothing.
 */
#include "tbl_fields.hpp"

#include <cstring>
#include <string>

namespace svc {

namespace {

using google::protobuf::FieldDescriptor;

constexpr size_t INT_MAX_BYTES = sizeof(uint64_t);

bool
is_integer (const tbl_field_s &f)
{
    // A power of two has a single bit set: 8 & 7 is 0, but 6 & 5 is 4, so a 6-byte address counts
    // as a byte array.
    return f.size <= INT_MAX_BYTES && (f.size & (f.size - 1)) == 0;
}

}    // namespace

bool
fields_to_record (const google::protobuf::Message &msg, const std::vector<tbl_field_s> &fields,
                  void *record)
{
    const auto *refl = msg.GetReflection();
    auto *rec = static_cast<uint8_t *>(record);
    for (const tbl_field_s &f : fields) {
        const FieldDescriptor *fd = msg.GetDescriptor()->FindFieldByName(f.name);
        if (fd == nullptr) {
            return false;
        }
        if (fd->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
            const std::string bytes = refl->GetString(msg, fd);
            if (is_integer(f) || bytes.size() != f.size) {
                return false;
            }
            memcpy(rec + f.offset, bytes.data(), f.size);
            continue;
        }
        uint64_t value = fd->cpp_type() == FieldDescriptor::CPPTYPE_UINT64 ? refl->GetUInt64(msg, fd)
                         : fd->cpp_type() == FieldDescriptor::CPPTYPE_UINT32
                             ? refl->GetUInt32(msg, fd)
                             : ~0ull;
        // For 12 bits, 0xfff >> 12 is 0 and passes, 0x1000 >> 12 is 1 and is refused. The test for
        // 64 comes first because shifting by the full width is undefined.
        if (!is_integer(f) || (f.bits < 64 && (value >> f.bits) != 0)) {
            return false;
        }
        // The record's integers are the processor's own.
        uint8_t bytes[INT_MAX_BYTES];
        // Taking the first f.size bytes keeps the low ones on a little-endian processor: 0x123 in
        // two bytes is stored as 23 01.
        memcpy(bytes, &value, sizeof(value));
        memcpy(rec + f.offset, bytes, f.size);
    }
    return true;
}

void
fields_from_record (const void *record, const std::vector<tbl_field_s> &fields,
                    google::protobuf::Message *msg)
{
    const auto *refl = msg->GetReflection();
    const auto *rec = static_cast<const uint8_t *>(record);
    for (const tbl_field_s &f : fields) {
        const FieldDescriptor *fd = msg->GetDescriptor()->FindFieldByName(f.name);
        if (fd == nullptr) {
            continue;
        }
        if (fd->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
            refl->SetString(msg, fd, std::string(reinterpret_cast<const char *>(rec + f.offset), f.size));
            continue;
        }
        uint64_t value = 0;
        // A byte array copies nothing here, so a long one cannot overrun value, which then stays
        // 0.
        memcpy(&value, rec + f.offset, is_integer(f) ? f.size : 0);
        if (fd->cpp_type() == FieldDescriptor::CPPTYPE_UINT64) {
            refl->SetUInt64(msg, fd, value);
        } else if (fd->cpp_type() == FieldDescriptor::CPPTYPE_UINT32) {
            refl->SetUInt32(msg, fd, static_cast<uint32_t>(value));
        }
    }
}

}    // namespace svc
