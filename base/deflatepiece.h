// One deflate stream made of pieces compressed apart (on several threads) and joined end to end,
// as parallel gzip tools do: every piece but the last ends on a byte boundary after an empty stored
// block (what zlib's sync flush leaves), so the next piece's blocks follow directly; the last piece
// ends the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The raw deflate data of `size` bytes at `level` (1-9) as a piece of a longer stream: its final
// block ends the stream when `last` is set, else a sync flush point ends it. Empty on failure.
// Through libdeflate where the build has it (its output's final-block bit cleared and its end
// found by zlib's inflate, which stops at each block boundary), else through zlib's deflate.
std::vector<std::uint8_t> DeflatePiece(const std::uint8_t* data, std::size_t size, int level, bool last);

// The Adler-32 of `size` bytes continuing `adler` (1 to start).
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

// The CRC-32 of `size` bytes continuing `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

