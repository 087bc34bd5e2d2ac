// SPDX-License-Identifier: Apache-2.0
#pragma once

// What tessel-check finds in one scene file: tessel's own verdict on loading it, and the
// things that load without complaint but are almost certainly mistakes.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace check {

// How many findings of one kind a report lists for one file; the rest are only counted, so
// that a scene of a million mistaken spheres gives a report that a reader can take in.
inline constexpr std::size_t listedPerKind = 100;

// Where report text goes, a piece at a time; false when it could not be written, which ends
// the check.
using ReportSink = std::function<bool(std::string_view text)>;

// Checks the scene file `path`: loads it as tessel does, listening for likely mistakes as the
// decoder reads it, and writes the report to `out` once the file is read. Only the findings
// listed are kept until then, so a file of a million mistakes costs no more memory than one of
// a hundred of each kind. The report is a line per finding in the order of the text
// ("scene.json:4:7: Spheres[0].Radious: ..."), the faults that fail the load among them as
// tessel words them (a syntax error alone, since nothing past it can be read); at most
// listedPerKind of each kind, with keys and values cut to about 80 characters; a line per kind
// with more findings than that, saying how many more; then a summary line. A file that cannot
// be read is reported with the reason, and running out of memory ends the report with one
// line. Returns 0 when the scene loads without findings, 1 when it has findings, 2 when it does
// not load, memory runs out or `out` fails.
int CheckSceneFile(const std::string& path, const ReportSink& out);

}  // namespace check
