// The pages of the pane, their order, selection and thumbnails.
#include <algorithm>

#include "platform/lister/lister_impl.h"

namespace lister {

namespace {

// Makes a CBitmap the owner of the handle, so that destroying the returned object deletes the
// bitmap; a null handle gives an empty pointer.
std::unique_ptr<CBitmap> Adopt(HBITMAP bitmap) {
  if (bitmap == nullptr) return nullptr;
  auto owner = std::make_unique<CBitmap>();
  if (!owner->Attach(bitmap)) return nullptr;
  return owner;
}

}  // namespace

// Linear search by key. The two reserved keys are turned away first, so callers get nullopt for
// them as for an unlisted page.
std::optional<std::size_t> PageList::Find(DWORD key) const {
  if (!IsPageKey(key)) return std::nullopt;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].key == key) return i;
  }
  return std::nullopt;
}

// The result is an insertion index into the list as it stands now: with `before` at index 2 it is
// 3, which may equal size().
std::optional<std::size_t> PageList::PlaceAfter(DWORD before, std::optional<std::size_t> skip) const {
  if (before == 0) return 0;
  const auto at = Find(before);
  if (!at || (skip && *at == *skip)) return std::nullopt;
  return *at + 1;
}

bool PageList::AddAfter(DWORD key, DWORD before) {
  if (!IsPageKey(key) || Find(key) || items_.size() >= kMaxPages) return false;
  const auto place = PlaceAfter(before, std::nullopt);
  if (!place) return false;
  Item item;
  item.key = key;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(*place), std::move(item));
  return true;
}

// A listed page is replaced by a fresh item that keeps only its selection; its thumbnail is
// deleted and `asked` is false again.
bool PageList::InsertAt(DWORD key, std::size_t position) {
  if (!IsPageKey(key)) return false;
  Item item;
  item.key = key;
  if (const auto at = Find(key)) {
    item.selected = items_[*at].selected;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*at));
  } else if (items_.size() >= kMaxPages) {
    return false;
  }
  // Clamped after the erase, so the position counts the list without the page: in A B C, moving A
  // to 2 gives B C A.
  position = std::min(position, items_.size());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  return true;
}

bool PageList::MoveAfter(DWORD key, DWORD before) {
  const auto from = Find(key);
  if (!from) return false;
  // Passing `from` as the skip refuses a move of the page after itself.
  const auto place = PlaceAfter(before, from);
  if (!place) return false;
  Item item = std::move(items_[*from]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*from));
  // The place was counted with the page still in the list.
  const std::size_t to = *place > *from ? *place - 1 : *place;
  // In A B C, moving A after C has place 3 and from 0, so it goes in at 2.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  return true;
}

bool PageList::Remove(DWORD key) {
  const auto at = Find(key);
  if (!at) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

bool PageList::Refresh(DWORD key) {
  const auto at = Find(key);
  if (!at) return false;
  items_[*at].picture.reset();
  items_[*at].asked = false;
  return true;
}

bool PageList::SetPicture(DWORD key, HBITMAP bitmap) {
  const auto at = Find(key);
  // A bitmap the pane owns already stays with its item: owning it twice
  // would delete it twice.
  if (bitmap != nullptr) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      // Handing an item its own bitmap again succeeds without change; another item's bitmap is
      // refused.
      if (items_[i].picture && items_[i].picture->GetSafeHandle() == bitmap) return at && *at == i;
    }
  }
  // Adopted before the key is checked, so that an unknown key still gets its bitmap deleted.
  auto picture = Adopt(bitmap);
  if (!at) return false;  // the bitmap goes with `picture`
  items_[*at].picture = std::move(picture);
  // Set for a null bitmap too, which ends the asking until Refresh.
  items_[*at].asked = true;
  return true;
}

// Feeding each answer back as `prev` walks the selection in list order; `prev` must still be
// listed but need not be selected.
DWORD PageList::NextSelected(DWORD prev) const {
  std::size_t from = 0;
  if (prev != 0) {
    const auto at = Find(prev);
    if (!at) return 0;
    from = *at + 1;
  }
  for (std::size_t i = from; i < items_.size(); ++i) {
    if (items_[i].selected) return items_[i].key;
  }
  return 0;
}

bool PageList::AnySelected() const {
  return std::any_of(items_.begin(), items_.end(), [](const Item& i) { return i.selected; });
}

// With nullopt the whole selection is cleared.
void PageList::SelectOnly(std::optional<std::size_t> index) {
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i].selected = index && i == *index;
}

// The ends are inclusive and come in either order: 4 and 2 select 2 to 4.
void PageList::SelectRange(std::size_t a, std::size_t b, bool keepOthers) {
  const std::size_t lo = std::min(a, b);
  const std::size_t hi = std::max(a, b);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const bool inside = i >= lo && i <= hi;
    if (inside) items_[i].selected = true;
    else if (!keepOthers) items_[i].selected = false;
  }
}

}  // namespace lister
