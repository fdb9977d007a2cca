#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "analysis/common/run_error.h"
#include "app/output/temporary_file.h"

namespace mcsq::app {

/// The file of the working directory that receives the diagram of an IE
/// whose BDD frequency comes out negative.
inline constexpr char negative_value_dump[] = "negative_value.JSON";

/// Writes the diagram below `top` to the negative-value dump through a
/// temporary file beside it: a dump that fails leaves an earlier one whole.
/// A failure is reported under the dump's own name, with the reason the
/// failing write gave.
template <class Manager, class Node>
void write_negative_value_dump(const Manager& bdd, const Node& top) {
  temporary_file file(negative_value_dump, "the BDD dump");
  file.close();  // the engine writes the file by its name
  const Node roots[] = {top};
  errno = 0;
  try {
    bdd.dump(file.path(), roots);
  } catch (const run_error&) {
    // The engine names the temporary file; the reason is what the failing
    // call of the C library left in errno.
    int error = errno;
    throw run_error(std::string("cannot write the BDD dump '") + negative_value_dump +
                    "': " + (error != 0 ? std::strerror(error) : "the write failed"));
  }
  file.commit();
}

}  // namespace mcsq::app
