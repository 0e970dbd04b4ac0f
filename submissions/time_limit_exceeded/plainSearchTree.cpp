// A binary search tree without balancing: quick on values in random order, a list on values
// that arrive sorted, so that every insertion walks the whole set.
#include <iostream>
#include <string>
#include <vector>

struct Node {
    int value;
    Node* left = nullptr;
    Node* right = nullptr;
};

Node* root = nullptr;
int size = 0;

void insert(int value) {
    Node** at = &root;
    while (*at != nullptr) {
        if (value == (*at)->value) return;
        at = value < (*at)->value ? &(*at)->left : &(*at)->right;
    }
    *at = new Node{value};
    size++;
}

void erase(int value) {
    Node** at = &root;
    while (*at != nullptr && (*at)->value != value) at = value < (*at)->value ? &(*at)->left : &(*at)->right;
    Node* node = *at;
    if (node == nullptr) return;
    if (node->left == nullptr || node->right == nullptr) {
        *at = node->left != nullptr ? node->left : node->right;
    } else {
        // The smallest value of the right subtree takes the node's place.
        Node** next = &node->right;
        while ((*next)->left != nullptr) next = &(*next)->left;
        Node* successor = *next;
        *next = successor->right;
        successor->left = node->left;
        successor->right = node->right;
        *at = successor;
    }
    delete node;
    size--;
}

int main() {
    std::ios::sync_with_stdio(false);
    int commands;
    std::cin >> commands;
    while (commands--) {
        std::string word;
        int count;
        std::cin >> word >> count;
        while (count--) {
            int value;
            std::cin >> value;
            if (word == "in")
                insert(value);
            else
                erase(value);
        }
    }
    // In order without recursion: a tree as deep as the set would overflow the stack.
    std::cout << size << "\n";
    std::vector<Node*> path;
    for (Node* node = root; node != nullptr || !path.empty();) {
        if (node != nullptr) {
            path.push_back(node);
            node = node->left;
        } else {
            node = path.back();
            path.pop_back();
            std::cout << node->value << " ";
            node = node->right;
        }
    }
    return 0;
}
