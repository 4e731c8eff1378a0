// A driver of the board's update firmware for the board's own tests, written
// from the board's wire formats (sim/firmware/update_layout.h) and using the
// firmware's reserved buffers: it raises the SMIs the way the update library
// does, through the SMI port with the registers loaded, but shares no code
// with the library. Used by the Linux tests and the Wine test alike.
#ifndef TESTS_FIRMWARE_FIRMWARE_DRIVER_H
#define TESTS_FIRMWARE_FIRMWARE_DRIVER_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "sim/board.h"
#include "sim/firmware/update_layout.h"

namespace firmware_driver {

namespace asfh = boardsim::asfh;

// Raises SMI `value` with EBX/ECX = `buffer` (low, high) and ESI = `command`.
inline void Smi(boardsim::Board& board, uint8_t value, uint64_t buffer, uint32_t command = 0) {
  uint32_t registers[7] = {0, static_cast<uint32_t>(buffer), static_cast<uint32_t>(buffer >> 32), 0, command, 0, 0};
  board.PortWrite(boardsim::UpdateSmiPort, value, 1, registers);
}

// One flash request through the firmware's request block and data buffer;
// the request's status.
inline uint8_t FlashRequest(boardsim::Board& board, uint8_t function, uint32_t offset, uint32_t count,
                            const uint8_t* data = nullptr, uint32_t highHalf = 0) {
  namespace layout = boardsim::flash_request;
  if (data != nullptr) board.Poke(asfh::FlashDataBuffer, data, count);
  uint8_t block[layout::Length] = {};
  const uint64_t address = asfh::FlashDataBuffer | uint64_t(highHalf) << 32;
  memcpy(block + layout::BufferAddress, &address, 8);
  memcpy(block + layout::FlashOffset, &offset, 4);
  memcpy(block + layout::ByteCount, &count, 4);
  block[layout::Status] = 0xEE;
  board.Poke(asfh::FlashRequestBuffer, block, sizeof block);
  Smi(board, function, asfh::FlashRequestBuffer);
  uint8_t status = 0;
  board.Peek(asfh::FlashRequestBuffer + layout::Status, &status, 1);
  return status;
}

// Loads one chunk of a capsule at `offset`; the request's status (0 accepted).
inline uint8_t LoadChunk(boardsim::Board& board, uint32_t offset, const uint8_t* data, uint32_t length) {
  namespace layout = boardsim::secure_flash_request;
  board.Poke(asfh::ChunkBuffer, data, length);
  uint8_t request[layout::LoadLength] = {};
  const uint64_t chunk = asfh::ChunkBuffer;
  memcpy(request + layout::ChunkAddress, &chunk, 8);
  memcpy(request + layout::ImageOffset, &offset, 4);
  memcpy(request + layout::ChunkLength, &length, 4);
  request[layout::LoadStatus] = 1;
  board.Poke(asfh::LoadRequestBuffer, request, sizeof request);
  Smi(board, layout::Load, asfh::LoadRequestBuffer);
  uint8_t status = 1;
  board.Peek(asfh::LoadRequestBuffer + layout::LoadStatus, &status, 1);
  return status;
}

// Hands `capsule` over in 64 KiB chunks; the number of chunks accepted
// before the first refusal (all of them when none was refused).
inline size_t HandOver(boardsim::Board& board, const std::vector<uint8_t>& capsule) {
  const uint32_t chunk = boardsim::secure_flash_request::MaximumChunk;
  size_t accepted = 0;
  for (uint32_t offset = 0; offset < capsule.size(); offset += chunk) {
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(chunk, capsule.size() - offset));
    if (LoadChunk(board, offset, capsule.data() + offset, length) != 0) break;
    ++accepted;
  }
  return accepted;
}

// Asks for verification with `method`; the request's status (0 verified).
inline uint8_t Verify(boardsim::Board& board, uint32_t imageSize, uint8_t method = 2) {
  namespace layout = boardsim::secure_flash_request;
  uint8_t request[layout::VerifyLength] = {};
  request[layout::Method] = method;
  const uint32_t mask = 7;
  memcpy(request + layout::RegionMask, &mask, 4);
  memcpy(request + layout::ImageSize, &imageSize, 4);
  request[layout::VerifyStatus] = 0xEE;
  board.Poke(asfh::VerifyRequestBuffer, request, sizeof request);
  Smi(board, layout::Verify, asfh::VerifyRequestBuffer);
  uint8_t status = 0xEE;
  board.Peek(asfh::VerifyRequestBuffer + layout::VerifyStatus, &status, 1);
  return status;
}

}  // namespace firmware_driver

#endif  // TESTS_FIRMWARE_FIRMWARE_DRIVER_H
