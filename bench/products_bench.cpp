// The register's catalogue search on a large catalogue: search_products through the command
// dispatcher (argument decoding, the task hop to a runtime worker, the query, row decoding and
// the reply text) beside the same statement stepped bare on the same database, so the
// difference is what the command adds to SQLite's own work.
//
// Each benchmark is one call per repetition; the aggregates report the median and the 95th
// percentile of the single calls (`p95`). Catalogues of 10,000, 100,000 and 200,000 products
// are generated once per size with a fixed seed; pages hold 50 products (the catalogue
// screens' size), "page 100" is cursor 4950.
//
// `name_index:1` runs the same on a copy of the catalogue that also has an index on
// products(name), which the shipped schema does not have: it shows what such an index would
// buy the default order (by name) before anyone decides to add one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audit/trail.hpp"
#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "products/queries.hpp"
#include "state/app_state.hpp"
#include "support/temp_db.hpp"
#include "text/lower.hpp"

namespace {

using pos::db::PoolHandle;

constexpr std::int64_t kPageSize = 50;
constexpr int kRepetitions = 60;

const std::vector<std::string> kNouns = {"káva", "čaj", "mléko", "rohlík", "chléb", "sýr", "máslo", "jogurt",
                                         "pivo", "víno", "voda", "džus", "šunka", "salám", "čokoláda", "sušenky",
                                         "těstoviny", "rýže", "mouka", "cukr", "med", "kečup", "hořčice", "ocet"};
const std::vector<std::string> kWords = {"zrnková", "mletá", "bio", "plnotučné", "tmavé", "světlý", "jemná",
                                         "pikantní", "domácí", "selský", "řecký", "ovocný", "bílé", "červené",
                                         "perlivá", "hladká", "celozrnný", "uzená", "extra", "classic"};
const std::vector<std::string> kSizes = {"100 g", "250 g", "500 g", "1 kg", "0,5 l", "1 l", "1,5 l", "6 ks"};

std::string capitalised(const std::string& word, int style) {
    // 0: as is, 1: first letter upper (ASCII or the common Czech ones), 2: all upper via a map.
    static const std::map<std::string, std::string> upper = {
        {"á", "Á"}, {"č", "Č"}, {"ď", "Ď"}, {"é", "É"}, {"ě", "Ě"}, {"í", "Í"}, {"ň", "Ň"},
        {"ó", "Ó"}, {"ř", "Ř"}, {"š", "Š"}, {"ť", "Ť"}, {"ú", "Ú"}, {"ů", "Ů"}, {"ý", "Ý"}, {"ž", "Ž"}};
    auto up_char = [&](std::size_t& i, std::string& out) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            ++i;
            return;
        }
        std::string cp = word.substr(i, 2);
        auto it = upper.find(cp);
        out += it != upper.end() ? it->second : cp;
        i += 2;
    };
    std::string out;
    std::size_t i = 0;
    if (style == 0 || word.empty()) return word;
    up_char(i, out);
    if (style == 1) return out + word.substr(i);
    while (i < word.size()) up_char(i, out);
    return out;
}

std::string digits(std::mt19937_64& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

struct Catalogue {
    pos::test_support::TempDb db;
    pos::test_support::TempDir audit_dir;
    std::shared_ptr<pos::AppState> state;
    std::unique_ptr<pos::commands::Dispatcher> dispatcher;
    const pos::commands::Entry* search = nullptr;

    Catalogue(int products, bool name_index) {
        std::mt19937_64 rng(20260315 + products);
        db.pool()->transaction([&](pos::db::Transaction& tx) {
            tx.exec("INSERT INTO taxes (id, name, rate) VALUES ('t21', 'Základní', 21.0), ('t12', 'Snížená', 12.0)");
            tx.exec("INSERT INTO categories (id, name) VALUES ('c1', 'Potraviny'), ('c2', 'Nápoje')");
            auto& conn = tx.connection();
            auto insert = conn.prepare(
                "INSERT INTO products (id, name, price_gross, type, tax_id, category_id, priority, plu, sku, ean, "
                "is_variable_price, is_archived) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            for (int i = 0; i < products; ++i) {
                const int style = static_cast<int>(rng() % 10 < 6 ? 1 : rng() % 10 < 8 ? 0 : 2);
                std::string name = capitalised(kNouns[rng() % kNouns.size()], style) + " " +
                                   kWords[rng() % kWords.size()] + " " + kSizes[rng() % kSizes.size()];
                const auto kind = rng() % 100;
                const char* type = kind < 85 ? "GOODS" : kind < 97 ? "SERVICE" : "VOUCHER";
                std::optional<std::int64_t> priority;
                if (rng() % 4 == 0) priority = static_cast<std::int64_t>(rng() % 10);
                std::optional<std::string> plu, sku, ean;
                if (std::string(type) == "GOODS") {
                    if (rng() % 3 == 0) plu = digits(rng, 4);
                    if (rng() % 2 == 0) sku = "SKU-" + digits(rng, 6);
                    if (rng() % 4 != 0) ean = "859" + digits(rng, 10);
                }
                insert.reset();
                insert.bind_all("p" + std::to_string(1'000'000 + i), name,
                                static_cast<std::int64_t>(100 + rng() % 100'000), type, rng() % 5 == 0 ? "t12" : "t21",
                                rng() % 3 == 0 ? std::optional<std::string>("c1") : std::nullopt, priority, plu, sku,
                                ean, std::string(type) == "VOUCHER" && rng() % 2 == 0, rng() % 20 == 0);
                insert.run();
            }
        });
        if (name_index) db.pool()->exec("CREATE INDEX idx_products_name ON products(name)");
        state = std::make_shared<pos::AppState>(db.pool(), pos::audit::init_audit_db(audit_dir.path() / "audit.db"));
        dispatcher = std::make_unique<pos::commands::Dispatcher>(pos::commands::command_table());
        dispatcher->set_state(state);
        search = dispatcher->find("search_products");
    }
};

Catalogue& catalogue(const benchmark::State& st) {
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<Catalogue>> made;
    auto& slot = made[{st.range(0), st.range(2)}];
    if (!slot) slot = std::make_unique<Catalogue>(static_cast<int>(st.range(0)), st.range(2) != 0);
    return *slot;
}

struct Query {
    std::string text;
    std::int64_t offset;
};

const std::vector<Query> kQueries = {{"a", 0},    {"a", 4950},    {"káva", 0}, {"káva", 4950},
                                     {"0123", 0}, {"0123", 4950}, {"", 0},     {"", 4950}};

std::string args_json(const Query& q) {
    nlohmann::json args = {{"filter", {{"query", q.text}, {"showArchived", nullptr}, {"sort", nullptr}}},
                           {"cursor", q.offset == 0 ? nlohmann::json(nullptr) : nlohmann::json(std::to_string(q.offset))},
                           {"limit", kPageSize}};
    return args.dump();
}

// The page's road: the dispatcher posts the call to a runtime worker and answers there.
void BM_SearchThroughDispatcher(benchmark::State& st) {
    Catalogue& c = catalogue(st);
    const Query& q = kQueries[static_cast<std::size_t>(st.range(1))];
    const std::string args = args_json(q);
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::promise<std::string> answer;
        auto done = answer.get_future();
        c.dispatcher->invoke("search_products", {false, args}, [&](bool ok, std::string json) {
            if (!ok) json = "FAILED " + json;
            answer.set_value(std::move(json));
        });
        std::string reply = done.get();
        if (reply.rfind("FAILED", 0) == 0) st.SkipWithError(reply.c_str());
        bytes = reply.size();
    }
    st.counters["reply_bytes"] = static_cast<double>(bytes);
    st.SetLabel("\"" + q.text + "\" offset " + std::to_string(q.offset));
}

// The same statement and parameters, stepped to the end without reading the rows.
void BM_SearchBareSql(benchmark::State& st) {
    Catalogue& c = catalogue(st);
    const Query& q = kQueries[static_cast<std::size_t>(st.range(1))];
    using pos::products::TextCondition;
    TextCondition text = q.text.empty()                           ? TextCondition::None
                         : pos::products::is_code_query(q.text) ? TextCondition::NameOrCodes
                                                                  : TextCondition::NameOnly;
    const std::string sql = pos::products::search_sql(text, false, {});
    const std::string pattern = q.text.empty() ? "" : "%" + pos::text::lower_unicode(q.text) + "%";
    std::int64_t rows = 0;
    for (auto _ : st) {
        auto conn = c.db.pool()->acquire();
        auto statement = conn->prepare(sql);
        statement.bind(1, pattern);
        statement.bind(2, kPageSize + 1);
        statement.bind(3, q.offset);
        rows = 0;
        while (statement.step()) ++rows;
    }
    st.counters["rows"] = static_cast<double>(rows);
    st.SetLabel("\"" + q.text + "\" offset " + std::to_string(q.offset));
}

double percentile_95(const std::vector<double>& v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    // Nearest rank.
    auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(s.size())));
    return s[std::max<std::size_t>(rank, 1) - 1];
}

void sizes_and_queries(benchmark::internal::Benchmark* b) {
    for (int index : {0, 1})
        for (int size : {10'000, 100'000, 200'000})
            for (int q = 0; q < static_cast<int>(kQueries.size()); ++q) b->Args({size, q, index});
}

BENCHMARK(BM_SearchThroughDispatcher)
    ->Apply(sizes_and_queries)
    ->ArgNames({"products", "query", "name_index"})
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("p95", percentile_95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SearchBareSql)
    ->Apply(sizes_and_queries)
    ->ArgNames({"products", "query", "name_index"})
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("p95", percentile_95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
