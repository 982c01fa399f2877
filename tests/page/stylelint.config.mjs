// Stylelint for the page's CSS: the standard rules, with our names (ids like #no-gl) kept.
export default {
  extends: ["stylelint-config-standard"],
  rules: {
    "selector-id-pattern": null,
    "selector-class-pattern": null,
  },
};
