/*
 * A clip whose frame number is its block kind, so that choosing a frame in the constructor also
 * sets what blockKind and isTarget report.
 */
#include "shell/Block.h"

#include "core/Grid.h"

Block::Block(int kind, std::string blockId) : id(std::move(blockId)) {
    setName("block" + id);
    // Frames 1 to 7, one per kind number; the numbers that are no kind show nothing.
    for (int n = 1; n <= KIND_TARGET; ++n) addFrame(pictureOf(n), pictureWidth(n), pictureHeight(n));
    gotoAndStop(kind);
    setButtonMode(true);
}

bool Block::isTarget() const { return blockKind() == KIND_TARGET; }

std::string Block::pictureOf(int kind) {
    // Numbers without a length still get an empty frame of size 0; skipping them would shift the
    // later frames away from their kinds.
    if (blockLength(kind) == 0) return "";
    return "assets/ui/block_" + std::to_string(kind) + ".svg";
}

double Block::pictureWidth(int kind) {
    int length = blockLength(kind);
    if (length == 0) return 0;
    return isHorizontalBlock(kind) ? blockWidth * length - 1 : blockWidth - 1;
}

double Block::pictureHeight(int kind) {
    int length = blockLength(kind);
    if (length == 0) return 0;
    return isVerticalBlock(kind) ? blockHeight * length - 1 : blockHeight - 1;
}
