// Counting and visiting the messages of a schema file, nested ones included.
#pragma once

#include <google/protobuf/descriptor.h>

#include <functional>

namespace schema_walk {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;

// Calls visit for every message of the file, each parent before its nested ones.
inline void for_each_message(const FileDescriptor *file,
                             const std::function<void(const Descriptor *)> &visit) {
    std::function<void(const Descriptor *)> walk = [&](const Descriptor *msg) {
        visit(msg);
        for (int i = 0; i < msg->nested_type_count(); i++) {
            walk(msg->nested_type(i));
        }
    };
    for (int i = 0; i < file->message_type_count(); i++) {
        walk(file->message_type(i));
    }
}

inline int message_count(const FileDescriptor *file) {
    int count = 0;
    for_each_message(file, [&](const Descriptor *) { count++; });
    return count;
}

inline int enum_count(const FileDescriptor *file) {
    int count = file->enum_type_count();
    for_each_message(file, [&](const Descriptor *msg) { count += msg->enum_type_count(); });
    return count;
}

}    // namespace schema_walk
