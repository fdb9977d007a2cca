#pragma once

#include "app/output/temporary_file.h"

namespace mcsq {

/// The file of the working directory that receives the diagram of an IE
/// whose BDD frequency comes out negative.
inline constexpr char negative_value_dump[] = "negative_value.JSON";

/// Writes the diagram below `top` to the negative-value dump through a
/// temporary file beside it: a dump that fails leaves an earlier one whole.
template <class Manager, class Node>
void write_negative_value_dump(const Manager& bdd, const Node& top) {
  temporary_file file(negative_value_dump, "the BDD dump");
  file.close();  // the engine writes the file by its name
  const Node roots[] = {top};
  bdd.dump(file.path(), roots);
  file.commit();
}

}  // namespace mcsq
