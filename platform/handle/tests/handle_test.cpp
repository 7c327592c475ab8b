/*
 * Checks that UniqueHandle frees each held value exactly once, through a free function that
 * records what it frees and with 0 as the empty value, and that UniqueFd closes both ends of a
 * pipe when it leaves scope.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "watch_handle.h"

namespace {

// Every value passed to freeInt, in order; cleared before each case.
std::vector<int> g_freed;

void freeInt(int h) { g_freed.push_back(h); }

using Handle = watch::UniqueHandle<int, freeInt, 0>;

// F_GETFD fails with EBADF only for a descriptor that is not open; any other result counts as
// open.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

TEST(UniqueHandle, ReleasesEachHandleExactlyOnce) {
    const struct {
        const char* name;
        void (*use)();
        std::vector<int> freed;
    } cases[] = {
        {"at the end of its scope", [] { Handle h(7); }, {7}},
        {"never the empty value", [] { Handle h; }, {}},
        {"not when given up",
         [] {
             Handle h(7);
             EXPECT_EQ(h.release(), 7);
         },
         {}},
        {"the old one on reset",
         [] {
             Handle h(7);
             h.reset(8);
             EXPECT_EQ(g_freed, std::vector<int>{7});
         },
         {7, 8}},
        {"once after a move",
         [] {
             Handle a(7);
             Handle b(std::move(a));
             EXPECT_FALSE(a);
             EXPECT_EQ(b.get(), 7);
         },
         {7}},
        {"the target's own on move assignment",
         [] {
             Handle a(7), b(8);
             b = std::move(a);
             // The target's 8 is freed first; 7 is freed when b leaves the scope, giving {8, 7}.
             EXPECT_EQ(g_freed, std::vector<int>{8});
         },
         {8, 7}},
        {"the held one before out() hands a slot out",
         [] {
             Handle h(7);
             *h.out() = 9;
             // out() frees 7 before handing out its slot; the 9 written through it is freed when h
             // leaves the scope.
             EXPECT_EQ(g_freed, std::vector<int>{7});
             EXPECT_EQ(h.get(), 9);
         },
         {7, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that each case is compared only with the frees it caused.
        g_freed.clear();
        c.use();
        EXPECT_EQ(g_freed, c.freed);
    }
}

TEST(UniqueFd, ClosesItsDescriptor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        watch::UniqueFd read(fds[0]), write(fds[1]);
        EXPECT_TRUE(read);
        // A default UniqueFd holds -1, its empty value.
        EXPECT_EQ(watch::UniqueFd().get(), -1);
        EXPECT_FALSE(watch::UniqueFd());
    }
    // Both ends are closed once their owners leave the scope.
    EXPECT_FALSE(isOpen(fds[0]));
    EXPECT_FALSE(isOpen(fds[1]));
}
