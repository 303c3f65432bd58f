// Step 1, connect: the intro, the package field where the site has no
// firmware list, Update and "My amplifier is not listed".
const $ = (id) => document.getElementById(id);

export const connectStep = {
  sections: () => ["connect"],
  // view.focus: move the focus to the step's heading (after "Start again").
  enter(view) {
    $("confirm-file").hidden = true;
    return { focus: view.focus ? $("connect-title") : null };
  },
};
