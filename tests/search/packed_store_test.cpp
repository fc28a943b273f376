#include "search/packed_store.h"

#include <gtest/gtest.h>

#include "data_base_builder.h"
#include "test_support.h"

namespace turvek {
namespace {

using testing::make_base;

// A table over every variable of the modern data base in order is packed
// once and kept, whichever data base it starts from; one over fewer is
// packed afresh and takes the kept copy's place.
TEST(PackedStore, KeepsOneCopyOverEveryVariable) {
  testing::run_setup settings;
  settings.modern_bases.push_back(make_base("m", {"p", "q"}, {{"a", {1, 2}}, {"b", {0, 4}}}));
  const loaded_run run = settings.run(squared_chord);
  packed_store store(run);
  worker_pool& pool = testing::pool_of(1);
  const match_table every = {{0, 0}, {1, 1}, {-1, -1}};
  const match_table from_fossil = {{1, 0}, {2, 1}, {-1, -1}};  // another data base with o, p, q
  const match_table fewer = {{1, 1}, {-1, -1}};
  const auto first = store.packed(0, every, pool);
  EXPECT_EQ(first->samples, 2);
  EXPECT_EQ(first->pairs, 2);
  EXPECT_EQ(store.packed(0, from_fossil, pool), first);
  const auto partial = store.packed(0, fewer, pool);
  EXPECT_NE(partial, first);
  EXPECT_EQ(partial->pairs, 1);
  EXPECT_NE(store.packed(0, fewer, pool), partial);  // not kept
  const auto again = store.packed(0, every, pool);
  EXPECT_NE(again, first);  // the kept copy went with the partial one
  EXPECT_EQ(store.packed(0, every, pool), again);
}

}  // namespace
}  // namespace turvek
