// The coin wallet's replies from the point service (its menu and balance at load, the answer
// to an upload of the change log): whatever arrives, the wallet keeps a balance of its own and
// loses no pending change it was not told was taken.
#include <cstddef>
#include <cstdint>

#include "coins/PointObj.h"
#include "coins/PointUtil.h"
#include "core/GameStorage.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ServiceWorld world;
    PointObj::reset();
    GameStorage::pointReader = nullptr;
    GameStorage::pointPoster = nullptr;
    GameStorage::instance().setUid("wallet-user");
    world.answerAllWith(data, size);
    {
        PointObj wallet;
        wallet.load();
        fuzz::settle(20, 50);
        PointObj::changePoint("get_star1");
        PointObj::changePoint("use_hint");
        // The upload goes out within a minute.
        fuzz::settle(4, 30000);
        (void)PointObj::getPoint();
        PointObj::refreshPoint();
        fuzz::settle(8, 50);
    }
    PointObj::reset();
    return 0;
}
