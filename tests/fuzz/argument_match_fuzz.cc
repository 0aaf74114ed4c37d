// Word matching against a reference written from its rules, on word lists
// from the input and on the backup-type words. The input is a flag byte,
// then zero-byte separated pieces: the argument, then words, each word
// preceded by a byte that is its value.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "argument_match.h"
#include "backup_type.h"
#include "fuzz_support.h"
#include "program_name.h"

namespace {

// Returns the index of the match, -1 for none or -2 for an ambiguous prefix. A full match wins at
// once, even after an ambiguity was seen. Several prefix matches are fine if their values agree:
// "a" against "ab" and "ac" gives 0 with values 1 and 1, but -2 with values 1 and 2 or with no
// values. An empty argument is a prefix of every word.
ptrdiff_t reference_match(const std::string& arg, const char* const* words, const uint8_t* values) {
  ptrdiff_t first = -1;
  bool ambiguous = false;
  for (ptrdiff_t i = 0; words[i]; i++) {
    if (strncmp(words[i], arg.c_str(), arg.size()) != 0) continue;
    if (strlen(words[i]) == arg.size()) return i;
    if (first < 0)
      first = i;
    else if (!values || values[i] != values[first])
      ambiguous = true;
  }
  return ambiguous ? -2 : first;
}

ptrdiff_t backup_words_match(const std::string& arg) {
  uint8_t values[16];
  size_t n = 0;
  // The word list ends at a null pointer, and the array above has room for 16 words.
  for (; backup_words[n]; n++) values[n] = static_cast<uint8_t>(backup_types[n]);
  return reference_match(arg, backup_words, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    init_program_name("install");
    argument_exit_function = exit_with_failure;
    ready = true;
  }
  byte_reader in{data, size};
  uint8_t flags = in.take();
  std::vector<std::string> pieces = split_on_nul(in.data, in.size);
  // One argument and up to 16 words.
  if (pieces.empty() || pieces.size() > 17) return 0;
  const std::string& arg = pieces[0];

  std::vector<const char*> words;
  std::vector<uint8_t> values;
  for (size_t i = 1; i < pieces.size(); i++) {
    const std::string& piece = pieces[i];
    values.push_back(piece.empty() ? 0 : static_cast<uint8_t>(piece[0]));
    // The pointers lead into the strings of pieces, which must stay unchanged while words is in
    // use. A piece of byte 5 and "ab" gives value 5 and word "ab"; an empty piece gives 0 and an
    // empty word.
    words.push_back(piece.empty() ? piece.c_str() : piece.c_str() + 1);
  }
  words.push_back(nullptr);

  ptrdiff_t with_values = match_argument(arg.c_str(), words.data(), values.data(), 1);
  FUZZ_CHECK(with_values == reference_match(arg, words.data(), values.data()));
  ptrdiff_t without = match_argument(arg.c_str(), words.data(), nullptr, 0);
  FUZZ_CHECK(without == reference_match(arg, words.data(), nullptr));
  ptrdiff_t exact = match_argument_exact(arg.c_str(), words.data());
  FUZZ_CHECK(exact == -1 || arg == words[exact]);
  // The indexes may differ only where the list holds the same word twice.
  if (exact >= 0) FUZZ_CHECK(with_values == exact || strcmp(words[with_values], words[exact]) == 0);

  if (!values.empty()) {
    const char* word = argument_for_value(&values.back(), words.data(), values.data(), 1);
    FUZZ_CHECK(word != nullptr);
    size_t first = 0;
    while (values[first] != values.back()) first++;
    // Compares pointers, not text: with duplicate words, the result must still be the entry of the
    // first equal value.
    FUZZ_CHECK(word == words[first]);
  }

  // The reporting path, which must end through the exit function.
  if (flags & 1) {
    ptrdiff_t result = 0;
    int status = run_trapping_exit([&] {
      result = match_argument_or_exit("fuzz", arg.c_str(), words.data(), values.data(), 1,
                                      exit_with_failure, flags & 2);
    });
    // Bit 1 of the flags allows abbreviations; without it only a full match is expected to
    // succeed.
    ptrdiff_t expected = flags & 2 ? with_values : exact;
    FUZZ_CHECK(expected < 0 ? status == EXIT_FAILURE : status == -1 && result == expected);
  }

  // The backup-type words, with the argument or through VERSION_CONTROL.
  if (flags & 4) {
    // Set anew for each input that gets here, since the environment outlives a run.
    setenv("VERSION_CONTROL", pieces.size() > 1 ? pieces[1].c_str() : "", 1);
    backup_type type = no_backups;
    int status = run_trapping_exit([&] { type = backup_type_select("backup type", arg.c_str()); });
    std::string word = arg.empty() && pieces.size() > 1 ? pieces[1] : arg;
    // -3 marks that neither source gave a word, apart from the matcher's own -1 and -2.
    ptrdiff_t expected = word.empty() ? -3 : backup_words_match(word);
    if (expected == -3) {
      FUZZ_CHECK(status == -1 && type == numbered_existing_backups);
    } else if (expected < 0) {
      FUZZ_CHECK(status == EXIT_FAILURE);
    } else {
      FUZZ_CHECK(status == -1 && type == backup_types[expected]);
    }
  }
  return 0;
}
