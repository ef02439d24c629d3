// How the page words counts and lists of names; the server's messages
// choose singular and plural the same way.

// "1 page", "3 pages"; `plural` when the noun does not just take an "s".
export function countWords(n, noun, plural) {
  return n + ' ' + (n === 1 ? noun : (plural || noun + 's'));
}

// [a], [a, " and ", b], [a, ", ", b, " and ", c]: the items with the
// words between them, for lists whose items are elements.
export function joinItems(items) {
  return items.flatMap((item, i) => (i === 0 ? [item] : [i === items.length - 1 ? ' and ' : ', ', item]));
}

// "a", "a and b", "a, b and c".
function joinNames(names) {
  return joinItems(names).join('');
}

// At most three names, then " and N more".
export function shortNames(names) {
  if (names.length <= 3) return joinNames(names);
  return names.slice(0, 3).join(', ') + ' and ' + (names.length - 3) + ' more';
}
