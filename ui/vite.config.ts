/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The Latin faces of the three families the first screen draws, asked for while the page's script
// runs rather than at the first layout after it: the page's load, and the web view's first
// frame with it, wait for them.
const FIRST_FACES = /^assets\/(archivo|ibm-plex-mono|unbounded)-latin-(wght|400)-normal-[\w-]+\.woff2$/;

function preloadFirstFaces(): Plugin {
  return {
    name: 'ivra-preload-first-faces',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle }) {
        return Object.keys(bundle ?? {})
          .filter((file) => FIRST_FACES.test(file))
          .sort()
          .map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', href: `/${file}`, as: 'font', type: 'font/woff2', crossorigin: '' },
            injectTo: 'head' as const,
          }));
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), preloadFirstFaces()],
  // The shell serves the page from ivra://localhost/, so root-relative asset paths resolve there.
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Only the smallest font face (under 4 KiB) ends up inlined; every other asset keeps its hashed file.
    assetsInlineLimit: 4096,
    target: 'es2022',
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['test/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
