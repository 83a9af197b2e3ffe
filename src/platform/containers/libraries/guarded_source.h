#pragma once
// A container library run in a child process of its own, so that whatever it does on a
// damaged image (abort, crash, spin, eat memory) cannot take the program with it.
//
// open_guarded forks once, before the walk starts any thread; the child opens the container
// with the function given and then answers read requests that come over a socket, putting the
// bytes into memory that both processes share. Every answer is awaited for a bounded time; a
// child that dies or does not answer in time is killed, and that read and every later one
// fail, which the FAT reader takes as an unreadable block. The child dies with the program and
// ends when its source is dropped.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/image_source.h"

namespace vaultless {

// Opens a source in the child; nothing, and a message, when it cannot. It may set chunk_bytes
// (0 when called): reads then go to the child in aligned chunks of that size, the last 16 of
// them kept, one round trip for many small reads of nearby places. That is worth it where the
// library reads a chunk about as fast as a sector.
using SourceOpener =
    std::function<std::unique_ptr<ImageSource>(std::string& error, std::size_t& chunk_bytes)>;

// The largest chunk an opener may ask for; a larger one is taken as this.
inline constexpr std::size_t largest_chunk = std::size_t{1} << 20;

// How long the child may take to open the container, and to answer each read.
inline constexpr std::chrono::milliseconds default_answer_time = std::chrono::seconds(20);

// The source the opener gives, read through the child; nothing, and a message, when the opener
// fails, the child dies or it does not answer in time.
std::unique_ptr<ImageSource> open_guarded(
    const SourceOpener& opener, std::string& error,
    std::chrono::milliseconds answer_time = default_answer_time);

}  // namespace vaultless
