import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// `vite build --mode teste` adds the page that the shell's real-component
// tests drive; the product's build has only index.html.
export default defineConfig(({ mode }) => ({
  // Relative addresses: the files are served from nodi://app/.
  base: './',
  plugins: [react()],
  build: {
    // The page loads under a policy without inline script.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      input: mode === 'teste' ? { index: 'index.html', teste: 'teste.html' } : { index: 'index.html' },
    },
  },
}));
