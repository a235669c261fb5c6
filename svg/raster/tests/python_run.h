// Running python3 programs for the known answers of the tests.
#pragma once

#include <string>
#include <vector>

// The output of the program run by the first of the interpreters that
// succeeds, or "" when none does. The program must not hold single quotes.
std::string RunPython(const std::string& program,
                      const std::vector<std::string>& interpreters = {"python3"});

// The whitespace-separated numbers of a text.
std::vector<double> ParseNumbers(const std::string& text);
