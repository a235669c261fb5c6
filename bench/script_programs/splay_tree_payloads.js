// A splay tree of many live nodes, each holding a small tree of objects,
// arrays and strings as its payload; every step inserts a node under a new
// pseudo-random key and removes the smallest one, so the tree keeps its
// size and the collector finds a large live graph each time it runs.
// Fixed work: the keys come from a multiplicative congruential sequence.
// About 130 MB live in duktape; this engine collects when its population
// has doubled, so it needs a heap of several times that:
// jsrun --heap 600
var seed = 49734321;
function nextKey() {
  seed = (seed * 16807) % 2147483647;  // exact in doubles
  return seed / 2147483647;
}

function payload(depth, tag) {
  if (depth === 0) return {array: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], string: 'String for key ' + tag};
  return {left: payload(depth - 1, tag), right: payload(depth - 1, tag)};
}

function Node(key, value) {
  this.key = key;
  this.value = value;
  this.left = null;
  this.right = null;
}

function Tree() {
  this.root = null;
}

// Top-down splay: the node of the key, or the last one met, becomes the root.
Tree.prototype.splay = function (key) {
  if (this.root === null) return;
  var dummy = new Node(null, null), left = dummy, right = dummy;
  var current = this.root;
  for (;;) {
    if (key < current.key) {
      if (current.left === null) break;
      if (key < current.left.key) {
        var tmp = current.left;
        current.left = tmp.right;
        tmp.right = current;
        current = tmp;
        if (current.left === null) break;
      }
      right.left = current;
      right = current;
      current = current.left;
    } else if (key > current.key) {
      if (current.right === null) break;
      if (key > current.right.key) {
        var tmp2 = current.right;
        current.right = tmp2.left;
        tmp2.left = current;
        current = tmp2;
        if (current.right === null) break;
      }
      left.right = current;
      left = current;
      current = current.right;
    } else {
      break;
    }
  }
  left.right = current.left;
  right.left = current.right;
  current.left = dummy.right;
  current.right = dummy.left;
  this.root = current;
};

Tree.prototype.insert = function (key, value) {
  if (this.root === null) {
    this.root = new Node(key, value);
    return;
  }
  this.splay(key);
  if (this.root.key === key) return;
  var node = new Node(key, value);
  if (key > this.root.key) {
    node.left = this.root;
    node.right = this.root.right;
    this.root.right = null;
  } else {
    node.right = this.root;
    node.left = this.root.left;
    this.root.left = null;
  }
  this.root = node;
};

Tree.prototype.removeMin = function () {
  var node = this.root;
  while (node.left !== null) node = node.left;
  this.splay(node.key);
  this.root = this.root.right;
  return node.key;
};

function fill(tree, count) {
  for (var i = 0; i < count; i++) tree.insert(nextKey(), payload(5, i));
}

function churn(tree, count) {
  var sum = 0;
  for (var i = 0; i < count; i++) {
    tree.insert(nextKey(), payload(5, i));
    sum += tree.removeMin();
  }
  return sum;
}

function size(node) {
  return node === null ? 0 : 1 + size(node.left) + size(node.right);
}

var tree = new Tree();
for (var part = 0; part < 4; part++) fill(tree, 2000);
var total = 0;
for (var round = 0; round < 10; round++) total += churn(tree, 1000);
size(tree.root) + ' ' + Math.round(total);
