// Editor commands: menus, the command palette and the keyboard. Filled in
// with the editor.
