// The database a server test runs on: SQLite in the server's data folder, or a PostgreSQL
// database of its own on the cluster CTest started for the tests, dropped at the end.
#pragma once

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace server_test {

enum class Backend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "sqlite" : "postgres";
}

// The cluster's socket folder, or why there is none.
struct Cluster {
    std::string host;
    std::string unavailable;
};

inline Cluster postgresCluster() {
    std::ifstream in(SLIDEOUT_PG_STATE);
    std::string line;
    if (!in || !std::getline(in, line)) return {"", "no PostgreSQL cluster (its CTest fixture did not run)"};
    if (line.rfind("host=", 0) == 0) return {line.substr(5), ""};
    return {"", line};
}

class TestDatabase {
public:
    explicit TestDatabase(Backend backend) : backend_(backend) {
        if (backend_ != Backend::Postgres) return;
        Cluster cluster = postgresCluster();
        if (!cluster.unavailable.empty()) return;
        static std::atomic<int> counter{0};
        host_ = cluster.host;
        name_ = "slideout_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        admin("CREATE DATABASE " + name_);
    }
    ~TestDatabase() {
        if (!name_.empty()) {
            try {
                admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
            } catch (const std::exception&) {}
        }
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Why the test cannot run on this back end; empty when it can.
    std::string unavailable() const {
        if (backend_ != Backend::Postgres || !name_.empty()) return "";
        return "PostgreSQL: " + postgresCluster().unavailable;
    }
    std::string uri() const { return "postgresql:///" + name_ + "?host=" + host_ + "&user=postgres"; }
    // The server's arguments for this database.
    std::vector<std::string> args() const {
        if (name_.empty()) return {};
        return {"--db", uri()};
    }

private:
    void admin(const std::string& sql) const {
        std::string conninfo = "host=" + host_ + " user=postgres dbname=postgres";
        PGconn* c = PQconnectdb(conninfo.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(c);
            PQfinish(c);
            throw std::runtime_error("PostgreSQL: " + msg);
        }
        PGresult* r = PQexec(c, sql.c_str());
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        std::string msg = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        if (!ok) throw std::runtime_error("PostgreSQL: " + sql + ": " + msg);
    }

    Backend backend_;
    std::string host_, name_;
};

// Extra server arguments followed by those of the database.
inline std::vector<std::string> withDatabase(const TestDatabase& db, std::vector<std::string> args = {}) {
    for (auto& a : db.args()) args.push_back(a);
    return args;
}

}  // namespace server_test
