// Placeholder until the annotation panel lands here.
// Props: anotacao, indice, duracao, onAnotacao(i, campos), onTipoAnotacao(i, tipo),
// onTrocarImagem(i), onExcluirAnotacao(i), onFechar().
export default function PainelAnotacao() {
  return null;
}
