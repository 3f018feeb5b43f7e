# Figures of a file of numbers, one a line; sourced by the benchmark scripts.

# "median min max".
stats() {
    sort -g "$1" | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        print m, v[1], v[NR] }'
}
median() { stats "$1" | awk '{ print $1 }'; }
# $1 / $2, two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# "yes" when $1 <= $2, else "NO".
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit) ? "yes" : "NO" }'; }
