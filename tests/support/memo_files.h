// Memo files of the three layouts written and read by the tests on their own,
// so that the engine's memo reading is checked against bytes it did not make:
//   Dbase3  512-byte blocks, next free block at 0 (low byte first), text ended
//           by 0x1A 0x1A;
//   Dbase4  block size at 20 (low byte first), next free block at 0, an entry
//           FF FF 08 00, its length with these 8 bytes (low byte first), text;
//   Fox     next free block at 0 and block size at 6 (high byte first), an
//           entry its type (1) and text length (high byte first), text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum class MemoLayout { Dbase3, Dbase4, Fox };

// A memo file with the texts, each in blocks of its own after the 512-byte
// header; blocks receives the first block of each text.
std::string MakeMemoFile(MemoLayout layout, std::uint32_t blockSize, const std::vector<std::string>& texts,
                         std::vector<std::uint32_t>& blocks);

// The block size the file's header gives (Dbase3: 512).
std::uint32_t MemoFileBlockSize(MemoLayout layout, const std::string& file);
// The next free block the file's header gives.
std::uint32_t MemoFileNextFree(MemoLayout layout, const std::string& file);

// The text at the block; throws std::runtime_error when the file holds no
// sound entry there.
std::string MemoFileText(MemoLayout layout, const std::string& file, std::uint32_t block);

// Writes the block number into the memo pointer field of a record in a table
// file (a 10-byte field as a right-aligned number, a 4-byte one low byte
// first); recno from 1, fieldOffset from the record's deletion flag.
void PutMemoPointer(std::string& table, std::uint32_t recno, int fieldOffset, int fieldLength, std::uint32_t block);

}  // namespace testsupport
