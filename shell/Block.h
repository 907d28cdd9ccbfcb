// One block of the board: a clip showing the picture of its kind (picture n for kind n),
// its id from the puzzle data and the corner it started the puzzle from.
#pragma once

#include <string>

#include "runtime/Display.h"
#include "runtime/Events.h"

class Block : public rt::Clip {
public:
    Block(int kind, std::string id);

    // The kind its picture shows (1, 2, 4, 5 or 7).
    int blockKind() const { return currentFrame(); }
    bool isTarget() const;

    std::string id;
    double firstPositionX = 0;
    double firstPositionY = 0;
    // The press handler while the block reacts to presses; 0 otherwise.
    rt::ListenerId pressListener = 0;

    // The picture file of a kind; empty for a number that is not a block kind.
    static std::string pictureOf(int kind);
    // Drawn size along and across its axis: one unit short of whole cells.
    static double pictureWidth(int kind);
    static double pictureHeight(int kind);
};
