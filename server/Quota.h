// Quotas of new records per client address and minute: what anonymous clients may add to
// the database. Counted in each process's memory.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct Options;

class AddressQuota {
public:
    explicit AddressQuota(int perMinute) : perMinute_(perMinute) {}
    // Counts one more for the address; false when its minute's quota is spent (nothing counted).
    bool take(const std::string& address);

private:
    int perMinute_;  // 0: no limit
    std::int64_t minute_ = -1;
    std::map<std::string, int> used_;
    std::mutex mutex_;
};

struct Quotas {
    AddressQuota newUsers;
    AddressQuota registrations;
    AddressQuota backups;
    AddressQuota restores;  // attempts, answered or not: codes cannot be guessed by trying many
};

// The quotas of this process, sized by the command line.
Quotas& quotas(const Options& options);
