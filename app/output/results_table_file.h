#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mcsq::app {

/// The results table at full precision, RFC 4180 CSV from its first line:
/// the header "IE,IE frequency,BDD cut sets,MCUB cut sets,BDD frequency,MCUB
/// frequency,Frequency,MCUB share", a row per IE in the order they are added,
/// then the row "Total" (no IE frequency, the counts summed, the frequencies
/// as the run sums them). Numbers are the text the console gives them (the
/// shortest that reads back as the same double); the MCUB share is the
/// fraction f2 / f, an empty field where the frequency is 0.
class results_table_file {
 public:
  results_table_file();

  /// `ie_frequency` is absent for an IE without cut sets (the run does not
  /// read it).
  void add_ie(std::string_view ie, std::optional<double> ie_frequency, std::size_t bdd_cutsets,
              std::size_t mcub_cutsets, double f1, double f2, double f);
  /// The row "Total": `frequency` is the run's total as printed.
  void add_total(double frequency);
  const std::string& text() const { return text_; }

 private:
  void add_figures(std::size_t bdd_cutsets, std::size_t mcub_cutsets, double f1, double f2,
                   double f);

  std::string text_;
  std::size_t bdd_total_ = 0, mcub_total_ = 0;
  double f1_total_ = 0.0, f2_total_ = 0.0;
};

}  // namespace mcsq::app
