// The resource table: ids never come back, lookups say what they found instead, and a window's
// objects go together with its watch, leaving other windows' objects alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fw/app.hpp"
#include "gtk/commands/resource_table.hpp"

namespace {

using namespace fw::detail::commands;

struct log_entry {
    std::string name;
    std::size_t table_size_when_gone;
};

class probe : public resource {
public:
    probe(std::string name, const resource_table* table, std::vector<log_entry>* log)
        : m_name(std::move(name)), m_table(table), m_log(log) {}
    ~probe() override { m_log->push_back({m_name, m_table->size()}); }
    std::string_view kind_name() const override { return "probe"; }

private:
    std::string m_name;
    const resource_table* m_table;
    std::vector<log_entry>* m_log;
};

class other : public resource {
public:
    std::string_view kind_name() const override { return "other thing"; }
};

TEST(ResourceTable, IdsCountUpAndAreNeverReused) {
    std::vector<log_entry> log;  // outlives the table, whose objects write to it as they go
    resource_table table;
    const auto a = table.add("w", std::make_shared<probe>("a", &table, &log)).value();
    const auto b = table.add("w", std::make_shared<probe>("b", &table, &log)).value();
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_TRUE(table.close(a));
    EXPECT_FALSE(table.close(a));
    EXPECT_EQ(table.add("w", std::make_shared<other>()).value(), 3u);
    EXPECT_EQ(table.find(a), nullptr);
}

TEST(ResourceTable, TypedLookupNamesTheIdAndWhatItIs) {
    resource_table table;
    const auto id = table.add("w", std::make_shared<other>()).value();
    EXPECT_TRUE(table.get<other>(id, "other thing").has_value());
    auto wrong = table.get<probe>(id, "probe");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "resource 1 is an other thing, not a probe");
    EXPECT_EQ(table.get<other>(99, "other thing").error().message, "no resource with id 99");
}

TEST(ResourceTable, ReleasingAnOwnerDropsItsObjectsAndWatchOnly) {
    std::vector<log_entry> log;  // outlives the table, whose objects write to it as they go
    resource_table table;
    auto watch = std::make_shared<int>(0);
    std::weak_ptr<int> watch_alive = watch;
    table.watch("first", std::move(watch));
    table.add("first", std::make_shared<probe>("first-1", &table, &log)).value();
    const auto kept = table.add("second", std::make_shared<probe>("second-1", &table, &log)).value();
    table.add("first", std::make_shared<probe>("first-2", &table, &log)).value();
    EXPECT_TRUE(table.watches("first"));

    EXPECT_EQ(table.release_owner("first"), 2u);
    EXPECT_FALSE(table.watches("first"));
    EXPECT_TRUE(watch_alive.expired());
    ASSERT_EQ(log.size(), 2u);
    // Objects go after the table has forgotten them all.
    EXPECT_EQ(log[0].table_size_when_gone, 1u);
    EXPECT_EQ(log[1].table_size_when_gone, 1u);
    EXPECT_NE(table.find(kept), nullptr);
    EXPECT_EQ(table.release_owner("nobody"), 0u);
}

TEST(ResourceTable, AnObjectHeldElsewhereOutlivesItsEntry) {
    std::vector<log_entry> log;  // outlives the table, whose objects write to it as they go
    resource_table table;
    auto object = std::make_shared<probe>("held", &table, &log);
    const auto id = table.add("w", object).value();
    EXPECT_TRUE(table.close(id));
    EXPECT_TRUE(log.empty());
    object.reset();
    EXPECT_EQ(log.size(), 1u);
}

TEST(ResourceTable, EachApplicationHasItsOwn) {
    auto first = fw::app_builder().detach(fw::app_context{});
    auto second = fw::app_builder().detach(fw::app_context{});
    resource_table& a = resources_of(first);
    EXPECT_EQ(&a, &resources_of(fw::app_handle(first.internal())));
    EXPECT_NE(&a, &resources_of(second));
    a.add("w", std::make_shared<other>()).value();
    EXPECT_EQ(resources_of(second).size(), 0u);
}

}  // namespace
