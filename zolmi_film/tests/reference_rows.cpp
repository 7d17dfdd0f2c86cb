// Prints the reference mappings of tests/support/reference_cases.h for the
// Python tests, one row a line, tab-separated: the name, the parameters as
// NAME=VALUE settings (space-separated, hex floats, the flag as 0 or 1), the
// point, the single-point result and the batch result (hex floats).

#include <cstdio>

#include "camera_film_trans/film_trans_parameters.h"
#include "tests/support/reference_cases.h"

int main() {
    for (const testing_support::ReferenceCase& row : testing_support::referenceCases()) {
        std::printf("%s\t", row.name);
        const char* separator = "";
        for (const FilmTransParameter& p : kFilmTransParameters) {
            if (p.isFlag) {
                std::printf("%s%s=%d", separator, p.name, row.params.*p.flagCell != 0 ? 1 : 0);
            } else {
                std::printf("%s%s=%a", separator, p.name,
                            static_cast<double>(row.params.*p.floatCell));
            }
            separator = " ";
        }
        std::printf("\t%a %a\t%a %a\t%a %a\n", row.x, row.y, row.singleX, row.singleY, row.batchX,
                    row.batchY);
    }
    return 0;
}
