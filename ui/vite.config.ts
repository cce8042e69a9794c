/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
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
