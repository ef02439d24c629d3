// A first look at each request head, before the HTTP library parses it:
// the library reads a head more leniently than the standard allows, and a
// head that two parsers could read two ways is how a second request is
// hidden inside a first one.
//
// Pure functions on text; safe from any thread.
#pragma once

#include <string>

namespace corvane::server {

enum class HeadVerdict {
  kSound,      // the head may be parsed
  kMalformed,  // answer 400 and close the connection
};

// Screens the head at the start of `buffer`, `*head_size` bytes long and
// ending with its empty line, and drops every Cookie header from it:
// nothing here reads cookies, and a browser sends the cookies of every
// local service on one line, which could pass the library's line limit.
// `*head_size` becomes the size of what is left; bytes after the head (a
// body, a next request) are kept as they are.
//
// Malformed: a line broken by a lone CR or LF, a folded header line, a
// header line without a name before its colon or with blanks before the
// colon, more than one Content-Length, or Content-Length together with
// Transfer-Encoding (RFC 9112, sections 5 and 6.3).
HeadVerdict ScreenHead(std::string& buffer, size_t* head_size);

}  // namespace corvane::server
