/*
 * Runs the chained hash table through its public calls with one object type that carries three
 * links, so the same objects can go into tables keyed by 17, 2 and 8 bytes. The first test repeats
 * one sequence of insert, duplicate, remove and lookup for each row of TABLES; the others cover
 * walks, text keys, logged and failed calls, and arguments the factory refuses. The tables own no
 * objects: the tests keep them in unique_ptrs or on the stack, or delete them by hand after taking
 * them out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/ht/ht.hpp"

using sdk::lib::ht;
using sdk::lib::ht_ctxt_t;

namespace {

// An object in three tables at once, as the pipeline's stores keep them:
// by a 17-byte object key, a 2-byte id and an 8-byte interface key.
struct obj_s {
    uint8_t key[17];
    uint16_t id;
    uint64_t intf;
    ht_ctxt_t key_link, id_link, intf_link;
};

// key is an array and decays to its own address, so it needs no & as the two functions below do.
// All three return an address inside the object, so the field must keep its value while the object
// is in that table.
void *key_of(void *o) { return static_cast<obj_s *>(o)->key; }
void *id_of(void *o) { return &static_cast<obj_s *>(o)->id; }
void *intf_of(void *o) { return &static_cast<obj_s *>(o)->intf; }

std::unique_ptr<obj_s>
make_obj (uint32_t n)
{
    auto o = std::make_unique<obj_s>();
    memset(o->key, 0, sizeof(o->key));
    // 13 + 4 = 17, so n fills the last four bytes exactly. The copy goes through memcpy because
    // offset 13 is not aligned for a uint32_t.
    memcpy(o->key + 13, &n, sizeof(n));    // differs only at the end
    // The id keeps only 16 bits of n, so ids are distinct only for n below 65536; N and the single
    // 0x1234 used below stay within that.
    o->id = uint16_t(n);
    o->intf = 0x70000000ull + n;
    return o;
}

struct table_s {
    const char *name;
    sdk::lib::ht_get_key_func_t key_func;
    uint32_t key_size;
    // Which of the object's links this table uses; o->*link yields the member itself, and its
    // address is what insert takes.
    ht_ctxt_t obj_s::*link;
};

// Each size must equal the width of the field its key function points at, and each row needs a
// link of its own.
const table_s TABLES[] = {
    {"object key", key_of, 17, &obj_s::key_link},
    {"id", id_of, 2, &obj_s::id_link},
    {"interface", intf_of, 8, &obj_s::intf_link},
};

// More objects than buckets, so that chains form.
constexpr uint32_t N = 300;

// 300 objects in 128 buckets put at least three in some bucket, so lookups and removals have to
// follow chains whatever the hash does.
TEST(ht, keeps_objects_by_each_kind_of_key)
{
    std::vector<std::unique_ptr<obj_s>> objs;
    for (uint32_t n = 0; n < N; n++) {
        objs.push_back(make_obj(n));
    }
    for (const table_s &t : TABLES) {
        SCOPED_TRACE(t.name);
        // key_string must be false here: the object keys begin with 13 zero bytes, so read as text
        // they would all be the same empty key.
        ht *table = ht::factory(128, t.key_func, t.key_size, true, false, nullptr);
        ASSERT_NE(table, nullptr);
        for (auto &o : objs) {
            ASSERT_EQ(table->insert(o.get(), &(o.get()->*t.link)), sdk::SDK_RET_OK);
        }
        // A second object under a taken key is refused; the first stays.
        auto twin = make_obj(7);
        // The twin has the same n, and so the same three keys, as objs[7] but another address,
        // which lets the lookup below tell which of the two is in the table.
        EXPECT_EQ(table->insert(twin.get(), &(twin.get()->*t.link)), sdk::SDK_RET_ENTRY_EXISTS);
        EXPECT_EQ(table->lookup(t.key_func(twin.get())), objs[7].get());
        EXPECT_EQ(table->num_entries(), N);

        // Taking out the even n leaves gaps in the chains; the lookups that follow check that each
        // odd object can still be reached and each even one is gone.
        for (uint32_t n = 0; n < N; n += 2) {
            EXPECT_EQ(table->remove(t.key_func(objs[n].get())), objs[n].get());
        }
        EXPECT_EQ(table->remove(t.key_func(objs[0].get())), nullptr);
        for (uint32_t n = 0; n < N; n++) {
            EXPECT_EQ(table->lookup(t.key_func(objs[n].get())), n % 2 ? objs[n].get() : nullptr)
                << n;
        }
        // A removed object can come back, its key free again.
        EXPECT_EQ(table->insert(objs[0].get(), &(objs[0].get()->*t.link)), sdk::SDK_RET_OK);
        // 150 odd objects stayed and object 0 came back, which makes 151.
        EXPECT_EQ(table->num_entries(), N / 2 + 1);
        // The table goes before twin and objs free their objects, while the links it holds still
        // point at live memory.
        ht::destroy(table);
    }
}

struct walk_s {
    ht *table;
    uint32_t visited;
    uint32_t stop_after;    // 0: never stop
};

// The count goes up before the comparison, so it is at least 1 and a stop_after of 0 does not
// match it. With stop_after 10 the tenth call returns true and visited stays at 10.
bool
count_until (void *, void *ctxt)
{
    auto *w = static_cast<walk_s *>(ctxt);
    return ++w->visited == w->stop_after;
}

// Removes and frees every object with an even id; looks the others up,
// calling back into the (locked) table.
bool
drop_even (void *entry, void *ctxt)
{
    auto *w = static_cast<walk_s *>(ctxt);
    auto *o = static_cast<obj_s *>(entry);
    w->visited++;
    if (o->id % 2 == 0) {
        // The key passed is the object's own id field, so the object has to stay alive until
        // remove returns; only then is it deleted.
        EXPECT_EQ(w->table->remove(&o->id), o);
        delete o;
    } else {
        EXPECT_EQ(w->table->lookup(&o->id), o);
    }
    return false;
}

TEST(ht, walks_stop_on_true_and_walk_safe_lets_the_callback_remove)
{
    ht *table = ht::factory(128, id_of, 2, true, false, nullptr);
    ASSERT_NE(table, nullptr);
    for (uint32_t n = 0; n < N; n++) {
        // Ownership leaves the unique_ptr here. Even ids are deleted by drop_even during the walk,
        // odd ones by the loop at the end of the test.
        obj_s *o = make_obj(n).release();
        ASSERT_EQ(table->insert(o, &o->id_link), sdk::SDK_RET_OK);
    }
    walk_s all{table, 0, 0};
    EXPECT_EQ(table->walk(count_until, &all), sdk::SDK_RET_OK);
    EXPECT_EQ(all.visited, N);
    walk_s some{table, 0, 10};
    EXPECT_EQ(table->walk(count_until, &some), sdk::SDK_RET_OK);
    EXPECT_EQ(some.visited, 10u);

    walk_s drop{table, 0, 0};
    EXPECT_EQ(table->walk_safe(drop_even, &drop), sdk::SDK_RET_OK);
    EXPECT_EQ(drop.visited, N);
    // Ids 0 to 299 hold 150 even ones. All 300 were visited even though half were freed on the
    // way, and the 150 odd ones remain.
    EXPECT_EQ(table->num_entries(), N / 2);
    walk_s rest{table, 0, 0};
    table->walk_safe(count_until, &rest);
    EXPECT_EQ(rest.visited, N / 2);

    // What is left goes the same way.
    std::vector<obj_s *> left;
    // The callback type is a plain function pointer, so the lambda captures nothing and gets the
    // vector through ctxt. It only collects; removal waits until the walk is over.
    table->walk(
        [](void *e, void *v) {
            static_cast<std::vector<obj_s *> *>(v)->push_back(static_cast<obj_s *>(e));
            return false;
        },
        &left);
    for (obj_s *o : left) {
        EXPECT_EQ(table->remove(&o->id), o);
        delete o;
    }
    EXPECT_EQ(table->num_entries(), 0u);
    ht::destroy(table);
}

TEST(ht, string_keys_end_at_their_nul)
{
    ht *table = ht::factory(16, key_of, 17, false, true, nullptr);
    ASSERT_NE(table, nullptr);
    obj_s a{}, b{};
    // Nine bytes are copied: "eth0", its NUL and four letters that differ between a and b. As the
    // key ends at the NUL, both objects have the key "eth0" and the second insert finds it taken.
    memcpy(a.key, "eth0\0aaaa", 9);
    memcpy(b.key, "eth0\0bbbb", 9);
    ASSERT_EQ(table->insert(&a, &a.key_link), sdk::SDK_RET_OK);
    EXPECT_EQ(table->insert(&b, &b.key_link), sdk::SDK_RET_ENTRY_EXISTS);
    // The array has the full key size of 17, with zeros after the text, so any read within
    // key_size bytes stays inside it.
    char name[17] = "eth0";
    EXPECT_EQ(table->lookup(name), &a);
    ht::destroy(table);
}

TEST(ht, insert_can_be_failed_and_every_change_is_logged)
{
    ht *table = ht::factory(128, id_of, 2);
    ASSERT_NE(table, nullptr);
    auto o = make_obj(0x1234);
    callrecord::log_start();
    callrecord::fail_next("ht::insert", sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(table->insert(o.get(), &o->id_link), sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(table->lookup(&o->id), nullptr);
    EXPECT_EQ(table->insert(o.get(), &o->id_link), sdk::SDK_RET_OK);
    EXPECT_EQ(table->remove(&o->id), o.get());
    auto calls = callrecord::calls();
    // The refused insert, the good insert and the remove make three; the lookup between them adds
    // no entry.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "ht::insert");
    EXPECT_EQ(calls[0].args, "key=3412");    // the key's bytes in memory order
    EXPECT_EQ(calls[2].name, "ht::remove");
    EXPECT_EQ(calls[2].result, sdk::SDK_RET_OK);
    callrecord::reset();
    ht::destroy(table);
}

TEST(ht, factory_refuses_what_it_cannot_keep)
{
    EXPECT_EQ(ht::factory(0, id_of, 2), nullptr);
    EXPECT_EQ(ht::factory(128, nullptr, 2), nullptr);
    EXPECT_EQ(ht::factory(128, id_of, 0), nullptr);
    // A table in shared memory is the real library's; this one keeps
    // buckets in the process.
    int stand_in = 0;
    // The pointer is merely non-null and no real manager stands behind it, so the factory has to
    // refuse it without using it.
    auto *mgr = reinterpret_cast<sdk::lib::shmmgr *>(&stand_in);
    EXPECT_EQ(ht::factory(128, id_of, 2, true, false, mgr), nullptr);
}

}    // namespace
