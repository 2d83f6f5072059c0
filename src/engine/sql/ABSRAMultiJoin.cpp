// The inner join of a comma list's entries: the order in which the entries are joined, keys
// looked up in sorted rows, conditions tested as soon as they can be, the result put back into
// the order of the FROM list, and the memory a join result may take.
#include "engine/core/ABSExcept.h"
#include "engine/sql/ABSExprNodes.h"
#include "engine/sql/ABSRelationalAlgebra.h"
#include "engine/storage/ABSMemory.h"
#include "engine/storage/ABSTempEngine.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace kova {

std::uint64_t JoinResultBudget() { return TemporaryBudget(MemoryManager().AvailableMemory(), 1); }

std::size_t RowBytes(std::span<const TABSVariant> values) noexcept {
    std::size_t bytes = sizeof(TABSAORow) + values.size() * sizeof(TABSVariant);
    for (const TABSVariant& value : values) {
        bytes += value.TextData().size() + value.WideData().size() * sizeof(char16_t);
    }
    return bytes;
}

void RaiseJoinMemoryError(std::uint64_t budget) {
    RaiseError(kJoinMemoryError, "Join result exceeds the memory limit (Limit = %d bytes)",
               {static_cast<std::int64_t>(std::min<std::uint64_t>(budget, std::numeric_limits<std::int64_t>::max()))});
}

TABSAOMultiJoin::TABSAOMultiJoin(std::vector<std::unique_ptr<TABSAO>> entries, const TABSRowSource* outer,
                                 TABSEnvironmentPool& pool)
    : entries_(std::move(entries)), rowSource_(columns_, outer), pool_(&pool) {
    for (const std::unique_ptr<TABSAO>& entry : entries_) {
        firstColumn_.push_back(columns_.size());
        columns_.insert(columns_.end(), entry->Columns().begin(), entry->Columns().end());
    }
}

std::size_t TABSAOMultiJoin::EntryOfColumn(std::size_t column) const noexcept {
    const auto after = std::upper_bound(firstColumn_.begin(), firstColumn_.end(), column);
    return static_cast<std::size_t>(after - firstColumn_.begin()) - 1;
}

void TABSAOMultiJoin::AddCondition(TABSExprNode* condition, std::vector<std::size_t> entries) {
    BindNode(*condition, &rowSource_, pool_->For(&rowSource_));
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    conditions_.push_back({condition, std::move(entries)});
}

void TABSAOMultiJoin::AddKey(std::size_t columnA, std::size_t columnB, const TABSExprNode* equality) {
    const std::size_t entryA = EntryOfColumn(columnA);
    const std::size_t entryB = EntryOfColumn(columnB);
    if (entryA == entryB) return;
    Key key{entryA, columnA - firstColumn_[entryA], entryB, columnB - firstColumn_[entryB], equality, false};
    // As for two sources: the key compares with the engine's value comparison and pairs no null,
    // which is what an equality under SQL null semantics without case or partial flags does.
    key.decides = equality != nullptr && !equality->IgnoreCase() && !equality->Partial() &&
                  equality->NodeClass() == TABSExprNodeClass::Comparison &&
                  static_cast<const TABSExprNodeComparison*>(equality)->SqlNullSemantics();
    if (key.decides) {
        std::erase_if(conditions_, [&](const Condition& condition) { return condition.node == equality; });
    }
    keys_.push_back(key);
}

void TABSAOMultiJoin::OpenSources() {
    for (const std::unique_ptr<TABSAO>& entry : entries_) entry->Open();
}

// One execution of the join: the entries' rows that pass their own conditions, the join order
// with what each step looks up and tests, the depth-first walk, and the result.
class TABSAOMultiJoin::Run final : public TABSAOColumnLoader {
public:
    explicit Run(TABSAOMultiJoin& join)
        : join_(join), count_(join.entries_.size()), current_(count_, 0),
          budget_(JoinResultBudget()) {
        for (std::size_t e = 0; e < count_; ++e) {
            for (std::size_t c = 0; c < join.entries_[e]->Columns().size(); ++c) entryOf_.push_back(e);
        }
    }

    const TABSVariant& Load(std::size_t index) override {
        const std::size_t entry = entryOf_[index];
        return Value(entry, index - join_.firstColumn_[entry]);
    }

    void Execute() {
        // The conditions read the combination being built until the walk ends, also by an error.
        struct LoaderScope {
            TABSAORowSource& rows;
            ~LoaderScope() { rows.SetRow(nullptr); }
        } scope{join_.rowSource_};
        join_.rowSource_.SetLoader(this);
        FilterEntries();
        ChooseOrder();
        if (std::none_of(rows_.begin(), rows_.end(), [](const auto& rows) { return rows.empty(); })) Extend(0);
        BuildResult();
    }

private:
    struct Step {
        std::size_t entry = 0;
        // The entry's rows this step can take, in their order; with keys only those whose key
        // values are all non-null, ordered by them (rows of equal keys keep their order).
        std::vector<std::uint32_t> candidates;
        std::vector<const Key*> keys;
        std::vector<std::size_t> ownColumns;    // per key: the column of this step's entry
        std::vector<std::size_t> otherEntries;  // per key: the entry joined before
        std::vector<std::size_t> otherColumns;
        std::vector<TABSExprNode*> conditions;  // all of whose entries are joined with this step
    };

    [[nodiscard]] const TABSVariant& Value(std::size_t entry, std::size_t column) const {
        return join_.entries_[entry]->Rows()[current_[entry]][column];
    }

    [[nodiscard]] bool Holds(const std::vector<TABSExprNode*>& conditions) const {
        return std::all_of(conditions.begin(), conditions.end(), [](TABSExprNode* c) { return ConditionHolds(*c); });
    }

    // The rows of each entry that its own conditions keep.
    void FilterEntries() {
        std::vector<std::vector<TABSExprNode*>> own(count_);
        for (const Condition& condition : join_.conditions_) {
            if (condition.entries.size() == 1) own[condition.entries.front()].push_back(condition.node);
        }
        rows_.resize(count_);
        for (std::size_t e = 0; e < count_; ++e) {
            const std::size_t size = join_.entries_[e]->Rows().size();
            for (std::size_t r = 0; r < size; ++r) {
                current_[e] = static_cast<std::uint32_t>(r);
                if (Holds(own[e])) rows_[e].push_back(static_cast<std::uint32_t>(r));
            }
        }
    }

    // Greedy, keeping to the FROM order where it costs nothing: the first entry, then again and
    // again the first entry in FROM order that a key ties to those joined, else the first that
    // completes a condition, else the next one. An entry of at most one row multiplies nothing
    // and counts as tied. Where the FROM order ties each entry to those before it, it is kept, and
    // the result needs no sorting.
    void ChooseOrder() {
        std::vector<bool> joined(count_, false);
        const auto tie = [&](std::size_t e) {
            if (rows_[e].size() <= 1) return 0;
            for (const Key& key : join_.keys_) {
                if ((key.entryA == e && joined[key.entryB]) || (key.entryB == e && joined[key.entryA])) return 0;
            }
            for (const Condition& condition : join_.conditions_) {
                if (condition.entries.size() < 2 ||
                    !std::binary_search(condition.entries.begin(), condition.entries.end(), e)) {
                    continue;
                }
                if (std::all_of(condition.entries.begin(), condition.entries.end(),
                                [&](std::size_t other) { return other == e || joined[other]; })) {
                    return 1;
                }
            }
            return 2;
        };
        for (std::size_t step = 0; step < count_; ++step) {
            std::size_t best = count_;
            int bestTie = 3;
            for (std::size_t e = 0; e < count_ && bestTie > 0; ++e) {
                if (joined[e]) continue;
                const int rank = step == 0 ? 0 : tie(e);
                if (rank < bestTie) {
                    best = e;
                    bestTie = rank;
                }
            }
            joined[best] = true;
            order_.push_back(best);
        }
        steps_.resize(count_);
        std::vector<std::size_t> position(count_);
        for (std::size_t i = 0; i < count_; ++i) position[order_[i]] = i;
        for (std::size_t i = 0; i < count_; ++i) {
            Step& step = steps_[i];
            step.entry = order_[i];
            for (const Key& key : join_.keys_) {
                const bool aHere = key.entryA == step.entry && position[key.entryB] < i;
                const bool bHere = key.entryB == step.entry && position[key.entryA] < i;
                if (!aHere && !bHere) continue;
                step.keys.push_back(&key);
                step.ownColumns.push_back(aHere ? key.columnA : key.columnB);
                step.otherEntries.push_back(aHere ? key.entryB : key.entryA);
                step.otherColumns.push_back(aHere ? key.columnB : key.columnA);
            }
            step.candidates = rows_[step.entry];
            if (!step.keys.empty()) SortByKeys(step);
        }
        for (const Condition& condition : join_.conditions_) {
            if (condition.entries.size() == 1) continue;
            std::size_t last = 0;
            for (const std::size_t e : condition.entries) last = std::max(last, position[e]);
            steps_[last].conditions.push_back(condition.node);
        }
    }

    // -1, 0, 1 as a key value of this step's entry orders before, equal to or after one of the
    // entry joined before; nulls come first (a null key is never looked up).
    [[nodiscard]] int CompareKey(const Step& step, std::size_t k, const TABSVariant& own, const TABSVariant& other) const {
        if (!own.IsNull() && !other.IsNull() && own.BaseType() == other.BaseType() && IsAnsiTextType(own.BaseType()) &&
            own.TextData() == other.TextData()) {
            return 0;
        }
        TABSCompareResult result;
        try {
            result = own.Compare(other);
        } catch (const EABSException& error) {
            const Key& key = *step.keys[k];
            RaiseError(kJoinCompareError, "Cannot compare values for fields: %s, %s. Error: %s",
                       {join_.columns_[join_.firstColumn_[key.entryA] + key.columnA].Name,
                        join_.columns_[join_.firstColumn_[key.entryB] + key.columnB].Name, std::string(error.what())});
        }
        return NullsFirstOrder(result);
    }

    void SortByKeys(Step& step) {
        const std::vector<TABSAORow>& rows = join_.entries_[step.entry]->Rows();
        std::erase_if(step.candidates, [&](std::uint32_t r) {
            return std::any_of(step.ownColumns.begin(), step.ownColumns.end(),
                               [&](std::size_t c) { return rows[r][c].IsNull(); });
        });
        std::stable_sort(step.candidates.begin(), step.candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
            for (std::size_t k = 0; k < step.keys.size(); ++k) {
                const std::size_t c = step.ownColumns[k];
                const int order = CompareKey(step, k, rows[a][c], rows[b][c]);
                if (order != 0) return order < 0;
            }
            return false;
        });
    }

    // The candidates of a step whose keys equal those of the rows joined before.
    [[nodiscard]] std::pair<std::size_t, std::size_t> Range(const Step& step) const {
        if (step.keys.empty()) return {0, step.candidates.size()};
        for (std::size_t k = 0; k < step.keys.size(); ++k) {
            if (Value(step.otherEntries[k], step.otherColumns[k]).IsNull()) return {0, 0};
        }
        const std::vector<TABSAORow>& rows = join_.entries_[step.entry]->Rows();
        const auto compare = [&](std::uint32_t r) {
            for (std::size_t k = 0; k < step.keys.size(); ++k) {
                const int order = CompareKey(step, k, rows[r][step.ownColumns[k]],
                                             Value(step.otherEntries[k], step.otherColumns[k]));
                if (order != 0) return order;
            }
            return 0;
        };
        const auto lower = std::partition_point(step.candidates.begin(), step.candidates.end(),
                                                [&](std::uint32_t r) { return compare(r) < 0; });
        const auto upper = std::partition_point(lower, step.candidates.end(), [&](std::uint32_t r) { return compare(r) == 0; });
        return {static_cast<std::size_t>(lower - step.candidates.begin()),
                static_cast<std::size_t>(upper - step.candidates.begin())};
    }

    void Extend(std::size_t depth) {
        if (depth == count_) {
            Keep();
            return;
        }
        const Step& step = steps_[depth];
        const auto [begin, end] = Range(step);
        for (std::size_t i = begin; i < end; ++i) {
            current_[step.entry] = step.candidates[i];
            if (Holds(step.conditions)) Extend(depth + 1);
        }
    }

    // A finished combination: its row numbers, counted with the row it will become.
    void Keep() {
        std::size_t bytes = sizeof(TABSAORow) + count_ * sizeof(std::uint32_t);
        for (std::size_t e = 0; e < count_; ++e) {
            const TABSAORow& row = join_.entries_[e]->Rows()[current_[e]];
            bytes += RowBytes(row) - sizeof(TABSAORow);
        }
        used_ += bytes;
        if (used_ > budget_) RaiseJoinMemoryError(budget_);
        combinations_.insert(combinations_.end(), current_.begin(), current_.end());
    }

    // The rows in the order of joining from the left: the combinations sorted by the row numbers
    // of the entries in FROM order. The walk found them in that order when it joined the entries
    // in FROM order.
    void BuildResult() {
        const std::size_t found = combinations_.size() / count_;
        std::vector<std::size_t> order(found);
        std::iota(order.begin(), order.end(), std::size_t{0});
        const auto combination = [&](std::size_t i) { return combinations_.begin() + static_cast<std::ptrdiff_t>(i * count_); };
        if (!std::is_sorted(order_.begin(), order_.end())) {
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return std::lexicographical_compare(combination(a), combination(a) + static_cast<std::ptrdiff_t>(count_),
                                                    combination(b), combination(b) + static_cast<std::ptrdiff_t>(count_));
            });
        }
        std::vector<TABSAORow>& result = join_.rows_;
        result.reserve(found);
        for (const std::size_t i : order) {
            TABSAORow row;
            row.reserve(join_.columns_.size());
            for (std::size_t e = 0; e < count_; ++e) {
                const TABSAORow& part = join_.entries_[e]->Rows()[combination(i)[static_cast<std::ptrdiff_t>(e)]];
                row.insert(row.end(), part.begin(), part.end());
            }
            result.push_back(std::move(row));
        }
        // The entries' rows are not read again once joined.
        for (const std::unique_ptr<TABSAO>& entry : join_.entries_) {
            entry->Rows().clear();
            entry->Rows().shrink_to_fit();
        }
    }

    TABSAOMultiJoin& join_;
    std::size_t count_;
    std::vector<std::uint32_t> current_;  // per entry, the row of the combination being built
    std::vector<std::size_t> entryOf_;    // per column of the join, its entry
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    std::vector<std::vector<std::uint32_t>> rows_;  // per entry, the rows its own conditions keep
    std::vector<std::size_t> order_;                // the entries in the order they are joined
    std::vector<Step> steps_;
    std::vector<std::uint32_t> combinations_;       // the finished combinations, count_ numbers each
};

void TABSAOMultiJoin::Produce() {
    Run run(*this);
    run.Execute();
}

} // namespace kova
